// Instances in separate host processes and plug-in formats share one link: three host
// processes (VST3, LV2, VST3) in one network namespace, each with its own audio thread.
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <thread>

namespace
{
    // Values stay as the text the host printed, so the tests compare against strings such as
    // "90.0" without rounding questions.
    struct Entry { std::string azimuth, elevation, width, name, colour; };

    struct Registry
    {
        bool valid = false, hub = false;
        std::string self;
        std::map<std::string, Entry> entries;
    };

    // Splits a registry answer at "|": the first part is the header with hub= and self=, each
    // later part one entry. An answer without a leading "ok ", including the empty one after a
    // time-out, gives a Registry with valid false.
    Registry parse (const std::string& answer)
    {
        Registry r;
        if (answer.rfind ("ok ", 0) != 0)
            return r;

        juce::StringArray lines;
        lines.addTokens (juce::String (answer.substr (3)), "|", "");
        if (lines.isEmpty())
            return r;

        const auto header = lines[0].trim();
        r.valid = true;
        r.hub = header.contains ("hub=1");
        r.self = header.fromFirstOccurrenceOf ("self=", false, false).upToFirstOccurrenceOf (" ", false, false).toStdString();

        for (int i = 1; i < lines.size(); ++i)
        {
            juce::StringArray f;
            // Only spaces are trimmed, because trailing tabs count: a line ending in two tabs has
            // an empty name and colour and still splits into six fields.
            f.addTokens (lines[i].trimCharactersAtStart (" ").trimCharactersAtEnd (" "), "\t", "");
            if (f.size() >= 6)
                r.entries[f[0].toStdString()] = { f[1].toStdString(), f[2].toStdString(), f[3].toStdString(),
                                                  f[4].toStdString(), f[5].toStdString() };
        }
        return r;
    }

    // Polls about every 20 ms. The deadline is looked at only between calls, so a condition
    // waiting on a slow host can overrun it.
    bool eventually (std::function<bool()> condition, int timeoutMs = 15000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (condition())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        // One last try catches a condition that came true during the final sleep.
        return condition();
    }

    // One host process with a plug-in loaded, audio running and track details set. Loading comes
    // first, since the host refuses the other commands without a plug-in. A failed EXPECT does not
    // stop the constructor, so callers check id before relying on it.
    struct Instance
    {
        Instance (const char* format, const char* bundle, const std::string& home, const std::string& track)
            : host (std::make_unique<HostProcess> (ORVISTO_TEST_HOST, std::vector<std::string> { "HOME=" + home }))
        {
            EXPECT_EQ (host->command (std::string ("load ") + format + " \"" + bundle + "\"").rfind ("ok", 0), 0u);
            if (std::string (format) == "VST3")
            {
                // Stereo in and ambisonic order 3, which makes (3 + 1) * (3 + 1) = 16 output
                // channels.
                EXPECT_EQ (host->command ("layout 2 3").rfind ("ok", 0), 0u);
            }
            EXPECT_EQ (host->command ("start 128"), "ok");
            EXPECT_EQ (host->command ("track " + track), "ok");
            registry();
            id = last.self;
        }

        // The answer is also kept in last, so a caller can examine the same snapshot further
        // without asking the host again.
        Registry registry() { return last = parse (host->command ("registry")); }

        std::unique_ptr<HostProcess> host;
        Registry last;
        std::string id;
    };

    // Compares ids only, not values. With equal sizes, finding each id of a in b is enough to
    // prove the sets equal.
    bool sameIds (const Registry& a, const Registry& b)
    {
        if (a.entries.size() != b.entries.size())
            return false;
        for (auto& [id, e] : a.entries)
            if (b.entries.count (id) == 0)
                return false;
        return true;
    }
}

// The stages build on each other: converge, pass changes on, lose the hub, then lose a member by a
// clean quit. After the kill, all[0] stays in the vector, but only its stored id is still used.
TEST (MultiProcessLink, ThreeHostsInTwoFormatsShareOneRegistry)
{
    juce::TemporaryFile homeFolder;
    ASSERT_TRUE (homeFolder.getFile().createDirectory());
    const auto home = homeFolder.getFile().getFullPathName().toStdString();

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<Instance>> all;
    all.push_back (std::make_unique<Instance> ("VST3", ORVISTO_VST3_BUNDLE, home, "ff3366cc Drums Left"));
    // The others start only after this process holds the hub, so that killing it later really
    // takes the hub away.
    ASSERT_TRUE (eventually ([&] { return all[0]->registry().hub; })) << "the first process runs the hub";
    all.push_back (std::make_unique<Instance> ("LV2", ORVISTO_LV2_BUNDLE, home, "ff22aa44 Bass"));
    all.push_back (std::make_unique<Instance> ("VST3", ORVISTO_VST3_BUNDLE, home, "ffcc8800 Lead Vocal"));
    for (auto& i : all)
        ASSERT_EQ (i->id.size(), 32u) << "the host found the plug-in's diagnostics";

    // An instance ignores its own records' echoes, so only its view of the others is compared.
    // JUCE's LV2 host has no way to pass a track name or colour on, so the LV2 instance's stay empty.
    const std::map<std::string, std::string> names { { all[0]->id, "Drums Left" }, { all[1]->id, "" }, { all[2]->id, "Lead Vocal" } };

    // The first loop refreshes each member's last and the second compares those snapshots. Callers
    // may therefore read last right after a true result. The expected count includes the member's
    // own entry.
    auto converged = [&] (const std::vector<Instance*>& members, size_t expectedEntries)
    {
        for (auto* m : members)
            if (! m->registry().valid || m->last.entries.size() != expectedEntries)
                return false;
        for (auto* m : members)
            if (! sameIds (m->last, members[0]->last))
                return false;
        return true;
    };

    const std::vector<Instance*> three { all[0].get(), all[1].get(), all[2].get() };
    ASSERT_TRUE (eventually ([&] {
        if (! converged (three, 3))
            return false;
        // An unknown id fails for any member, while name and azimuth are checked only on entries
        // of the other instances.
        for (auto* m : three)
            for (auto& [id, e] : m->last.entries)
                if (names.count (id) == 0 || (id != m->id && (e.name != names.at (id) || e.azimuth != "0.0")))
                    return false;
        return true;
    })) << "registries did not converge:\n" << all[0]->host->command ("registry") << "\n"
        << all[1]->host->command ("registry") << "\n" << all[2]->host->command ("registry");
    const auto convergence = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started);
    std::cout << "[ converged ] three processes in " << convergence.count() << " ms" << std::endl;

    // A parameter change in one process reaches the other two.
    ASSERT_EQ (all[0]->host->command ("set azimuth 0.75").rfind ("ok", 0), 0u);
    // Normalised 0.75 on a range from -180 to 180 is -180 + 0.75 * 360 = 90. If the id is missing,
    // the lookup adds a blank entry to the returned copy only, and the comparison is simply false.
    EXPECT_TRUE (eventually ([&] {
        return all[1]->registry().entries[all[0]->id].azimuth == "90.0" && all[2]->registry().entries[all[0]->id].azimuth == "90.0";
    }));

    // Moving another process's source, as an overlay drag does, moves its parameters.
    ASSERT_EQ (all[1]->host->command ("drag " + all[2]->id + " 45 10"), "ok");
    // Azimuth 45 becomes (45 + 180) / 360 = 0.625 and elevation 10 becomes (10 + 90) / 180 =
    // 0.555556. Only the start is matched, because the host adds the value's display text after
    // the number.
    EXPECT_TRUE (eventually ([&] { return all[2]->host->command ("get azimuth").rfind ("ok 0.625", 0) == 0; }));
    EXPECT_TRUE (eventually ([&] { return all[2]->host->command ("get elevation").rfind ("ok 0.555556", 0) == 0; }));
    EXPECT_TRUE (eventually ([&] { return all[0]->registry().entries[all[2]->id].azimuth == "45.0"; }));

    // The hub's process dies without a word: one survivor takes over.
    all[0]->host->kill (SIGKILL);
    // Reaps the killed child, so its HostProcess no longer counts as running and its destructor
    // has no process left to stop.
    all[0]->host->waitForExit();
    const std::vector<Instance*> survivors { all[1].get(), all[2].get() };
    EXPECT_TRUE (eventually ([&] {
        int hubs = 0;
        // A survivor that gives no valid answer counts as no hub, so the polling goes on until
        // exactly one claims it.
        for (auto* s : survivors)
            hubs += s->registry().hub ? 1 : 0;
        return hubs == 1;
    })) << "exactly one survivor runs the hub";

    // Nobody could relay the dead instance's departure: the new hub removes its entry once it
    // has not announced itself again, and the survivors agree on the two of them.
    const auto dead = all[0]->id;
    EXPECT_TRUE (eventually ([&] {
        // converged must stay first: it refreshes the snapshots that the two counts then read.
        return converged (survivors, 2) && all[1]->last.entries.count (dead) == 0 && all[2]->last.entries.count (dead) == 0;
    })) << all[1]->host->command ("registry") << "\n" << all[2]->host->command ("registry");

    // Later changes still flow.
    ASSERT_EQ (all[1]->host->command ("set elevation 0.75").rfind ("ok", 0), 0u);
    // Elevation runs from -90 to 90, so 0.75 is -90 + 0.75 * 180 = 45.
    EXPECT_TRUE (eventually ([&] { return all[2]->registry().entries[all[1]->id].elevation == "45.0"; }));

    // A clean quit removes the entry everywhere.
    const auto leaving = all[2]->id;
    // Destroying the Instance sends "quit" and waits for the process to exit. The id was copied
    // beforehand, and survivors now holds a dangling pointer, so only all[1] may be asked from
    // here on.
    all[2].reset();
    // The call to registry() on the left refreshes last before its size is read on the right.
    EXPECT_TRUE (eventually ([&] { return all[1]->registry().entries.count (leaving) == 0 && all[1]->last.entries.size() == 1; }))
        << all[1]->host->command ("registry");
}
