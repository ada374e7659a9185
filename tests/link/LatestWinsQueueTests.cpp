// The link's waiting frames without sockets: a newer record of a source replaces a waiting one
// in its place; nothing moves ahead of a frame that keeps its order.
#include "link/LatestWinsQueue.h"
#include "link/LinkFrames.h"

#include <gtest/gtest.h>

namespace
{
    struct Push { std::string key, value; };

    // Pushes the whole sequence before taking anything, so the result shows what replaced what
    // among waiting items. Each value's length goes in as its size.
    std::vector<std::string> drained (const std::vector<Push>& pushes)
    {
        LatestWinsQueue<std::string> q;
        for (const auto& p : pushes)
            q.push (p.key, p.value, p.value.size());
        return q.takeAll();
    }
}

TEST (LatestWinsQueue, ReplacesInPlaceButNeverPastAKeylessItem)
{
    struct Case { const char* what; std::vector<Push> pushes; std::vector<std::string> expected; };
    // An empty key marks an item that keeps its order. In the third case a1, a2 and a3 share one
    // place, but a4 comes after "remove a" and needs a place of its own: put into a3's place, it
    // would go out ahead of the departure.
    const Case cases[] {
        { "the latest of a key keeps the first one's place",
          { { "a", "a1" }, { "b", "b1" }, { "a", "a2" }, { "a", "a3" } }, { "a3", "b1" } },
        { "keyless items all stay, in order", { { "", "x" }, { "", "x" }, { "", "y" } }, { "x", "x", "y" } },
        { "an announcement, three records, a departure, a record after it",
          { { "", "new a" }, { "a", "a1" }, { "a", "a2" }, { "a", "a3" }, { "", "remove a" }, { "a", "a4" } },
          { "new a", "a3", "remove a", "a4" } },
        { "a keyless item stops every key, not only its own",
          { { "b", "b1" }, { "", "owner" }, { "b", "b2" }, { "b", "b3" } }, { "b1", "owner", "b3" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (drained (c.pushes), c.expected) << c.what;
}

TEST (LatestWinsQueue, BytesFollowReplacementsAndPartialTakes)
{
    LatestWinsQueue<std::string> q;
    q.push ("a", "aaaa", 4);
    q.push ("b", "bb", 2);
    q.push ("a", "a", 1);
    // The replacement gives back the 4 bytes of "aaaa" and adds 1, so with the 2 of "bb" the total
    // is 3, still in two places.
    EXPECT_EQ (q.bytes(), 3u);
    EXPECT_EQ (q.size(), 2u);

    // Taken from the front; a later record of a key that was taken starts a new place.
    EXPECT_EQ (q.takeUpTo (1), std::vector<std::string> { "a" });
    q.push ("a", "a2", 2);
    q.push ("b", "b2", 2);
    // b2 took over the place of the waiting "bb", while the earlier "a" was already gone, so a2
    // had to queue behind it.
    EXPECT_EQ (q.takeAll(), (std::vector<std::string> { "b2", "a2" }));
    EXPECT_TRUE (q.empty());
    EXPECT_EQ (q.bytes(), 0u);

    // At least one item, however large.
    q.push ("", std::string (100, 'x'), 100);
    // If a limit of 10 held back the 100-byte item, it would block the front of the queue for
    // good.
    EXPECT_EQ (q.takeUpTo (10).size(), 1u);
}

TEST (LinkFrames, CoalescingKeys)
{
    struct Case { std::string payload, key; };
    // The key is built from the second identifier, not the first, and stays a bare "S" when there
    // is none. The last payload is given its length of 22 so that the bytes after the zero are
    // passed too; the zero still ends the words.
    const Case cases[] {
        { "SourceProperties a b 1.0 2.0 3.0 TrackName n TrackColour ff", "Sb" },
        { "SourceProperties a\tb", "Sb" },
        { "SourceProperties a", "S" },
        { "Overlay h 1 2 3 4 5 ff 0", "O" },
        { "NewConnection a", "" },
        { "RemoveInstance a", "" },
        { "OverlayOwner a", "" },
        { "sourceproperties a b", "" },
        { "", "" },
        { std::string ("SourceProperties a\0b c", 22), "S" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LinkFrames::coalescingKey (c.payload.data(), c.payload.size()), c.key) << c.payload;
}

TEST (LinkFrames, RawWords)
{
    struct Case { std::string payload; int index; std::string word; };
    // Each separator counts by itself, so two in a row enclose an empty word and push "b" to index
    // 2. A zero byte ends the text: otherwise index 1 of the five-byte payload would give "c".
    const Case cases[] {
        { "a bb ccc", 0, "a" }, { "a bb ccc", 1, "bb" }, { "a bb ccc", 2, "ccc" }, { "a bb ccc", 3, "" },
        { "a  b", 1, "" }, { "a  b", 2, "b" }, { "a\tb\rc\nd", 3, "d" }, { "", 0, "" }, { "", 1, "" },
        { std::string ("a\0b c", 5), 1, "" }, { "a ", 1, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LinkFrames::rawWord (c.payload.data(), c.payload.size(), c.index), c.word) << c.payload << " " << c.index;
}
