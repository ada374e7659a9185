/*
 * Builds and runs the plug-in's editor: sliders and a panner view tied to the processor's
 * parameters, plus an overlay window shown according to a shared open flag and an owner id.
 * Sliders and both panner views attach to the same parameters, while overlay and source data
 * arrive as juce::Value objects that refer to the processor's own and lead to valueChanged. User
 * choices travel the other way, through the button, menu, colour pickers and timer into setters on
 * the processor. resized() stores the panel rectangles that paint() fills.
 */
#include "editor/VoramaAudioProcessorEditor.h"

#include "processor/ColourText.h"

namespace
{
    // Built from the code point, so the result does not depend on the encoding of the source file.
    const juce::String degreeSign = juce::String::charToString ((juce::juce_wchar) 0x00b0);

    constexpr int markerColourFlags = juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour
                                    | juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace;
    // The background may be see-through, so its picker adds an alpha slider; the marker picker has
    // none.
    constexpr int backgroundColourFlags = markerColourFlags | juce::ColourSelector::showAlphaChannel;

    // These names also identify the pickers: changeListenerCallback compares them to decide which
    // colour has changed, so the two must stay different.
    const juce::String markerColourName { "Marker Colour" };
    const juce::String backgroundColourName { "Background Colour" };
}

// The order is: children and their attachments, then the links to the overlay settings, then the
// size and timer, and last the overlay claim, once sending is allowed again.
VoramaAudioProcessorEditor::VoramaAudioProcessorEditor (VoramaAudioProcessor& p, juce::AudioProcessorValueTreeState& vts)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      valueTreeState (vts),
      pannerView (*this, false),
      overlayPannerView (*this, true),
      overlayWindow (*this),
      tooltipWindow (*this)
{
    // Nothing that building the editor changes goes out on the link.
    audioProcessor.setSuppressSending (true);

    juce::LookAndFeel::setDefaultLookAndFeel (customLookAndFeel);

    // The pointers are dereferenced unchecked, so all three ids must exist in the parameter tree.
    // Both panner views attach to these same objects, which keeps the two handles and the sliders
    // in step.
    auto& azimuthParameter = *valueTreeState.getParameter ("azimuth");
    auto& elevationParameter = *valueTreeState.getParameter ("elevation");
    auto& widthParameter = *valueTreeState.getParameter ("width");

    addAndMakeVisible (pannerView);
    pannerView.setTopDown ((bool) audioProcessor.getStateProperty ("topDownView"));
    pannerView.setBackgroundColour (juce::Colour (0xff000000));
    pannerView.handle.attachToParameters (azimuthParameter, elevationParameter, widthParameter);

    setUpSlider (azimuthSlider, azimuthSliderAttachment, "azimuth");
    azimuthSlider.setTooltip (juce::translate ("Azimuth"));
    azimuthSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    azimuthSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 75, 20);
    azimuthSlider.getProperties().set ("FromCentre", true);
    azimuthSlider.setTextValueSuffix (degreeSign);
    setUpLabel (azimuthLabel, "Azimuth");

    setUpSlider (elevationSlider, elevationSliderAttachment, "elevation");
    elevationSlider.setSliderStyle (juce::Slider::LinearVertical);
    elevationSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 75, 20);
    elevationSlider.getProperties().set ("FromCentre", true);
    elevationSlider.setTextValueSuffix (degreeSign);
    setUpLabel (elevationLabel, "Elevation");

    setUpSlider (widthSlider, widthSliderAttachment, "width");
    widthSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    widthSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 75, 20);
    widthSlider.setTextValueSuffix (degreeSign);
    setUpLabel (widthLabel, "Width");

    // The overlay window: placed, sized and styled from the saved settings.
    const auto stored = [this] (const char* key) { return audioProcessor.getStateProperty (key); };
    const int overlayX = (int) stored ("overlayScreenPosX");
    const int overlayY = (int) stored ("overlayScreenPosY");
    const int overlayWidth = (int) stored ("overlayWidth");
    const int overlayHeight = (int) stored ("overlayHeight");
    const auto overlayBackground = juce::Colour (ColourText::fromText (stored ("overlayBackgroundColour").toString()));
    const bool overlayIsTopDown = (bool) stored ("overlayIsTopDown");

    overlayWindow.applyStoredPlacement ({ overlayX, overlayY }, overlayWidth, overlayHeight);
    overlayPannerView.setTopDown (overlayIsTopDown);
    overlayPannerView.setBackgroundColour (overlayBackground);
    overlayPannerView.handle.attachToParameters (azimuthParameter, elevationParameter, widthParameter);

    // Non-owned, because the view is a member of the editor and the window must not delete it.
    overlayWindow.setContentNonOwned (&overlayPannerView, true);
    overlayWindow.setAlwaysOnTop (true);
    // Follows the saved open flag alone for now; updateOverlayVisibility, at the end of the
    // constructor, also takes the owner into account.
    overlayWindow.setVisible ((bool) stored ("overlayOpen"));

    addAndMakeVisible (overlayLogo);
    // Added after the logo, so it lies in front and receives the clicks. Its fill and outline are
    // made transparent to let the logo show through.
    addAndMakeVisible (overlayButton);
    overlayButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    overlayButton.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    overlayButton.addListener (this);
    overlayButton.rightClickCallback = [this] { showOverlayMenu(); };

    auto& settings = audioProcessor.overlaySettings;
    const std::pair<juce::Value*, juce::Value*> overlayLinks[] { { &overlayScreenXValue, &settings.screenX },
                                                                 { &overlayScreenYValue, &settings.screenY },
                                                                 { &overlayWidthValue, &settings.width },
                                                                 { &overlayHeightValue, &settings.height },
                                                                 { &overlayOpenValue, &settings.open },
                                                                 { &overlayOwnerValue, &settings.owner } };
    for (auto& [value, source] : overlayLinks)
        value->referTo (*source);
    // A second pass, because referTo calls a Value's listeners straight away. With listeners added
    // in the first loop, valueChanged would run while some of the values were still unlinked.
    for (auto& link : overlayLinks)
        link.first->addListener (this);

    numSourcesValue.referTo (audioProcessor.numSources);
    numSourcesValue.addListener (this);

    setUpSlider (orderSlider, orderSliderAttachment, "order");
    orderSlider.setSliderStyle (juce::Slider::LinearVertical);
    orderSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 25, 15);
    setUpLabel (orderLabel, "Order");

    // Calls resized() at once, so every child placed there must be set up by now.
    setSize (editorWidth, editorHeight);
    startTimer (timerPeriodMs);

    // Lifted before the claim below, so that anything the claim sends is not held back. The claim
    // in turn precedes the visibility update, which reads the owner.
    audioProcessor.setSuppressSending (false);

    audioProcessor.claimOverlayIfUnowned();
    updateOverlayVisibility();
    rebuildInstanceValues();

    // Counterpart of the lock() that opens the destructor: the guard is unlocked once construction
    // is complete and locked again before teardown starts.
    MessageThreadGuard::unlock();
}

VoramaAudioProcessorEditor::~VoramaAudioProcessorEditor()
{
    MessageThreadGuard::lock();

    // A place the user has just given the window still counts, and goes out while this
    // instance may still own the overlay.
    overlayWindow.reportPendingPlacement();

    // Sends "OverlayOwner none" only when this instance owns the overlay.
    audioProcessor.connectionManager.sendOverlayOwnerNone();
    setLookAndFeel (nullptr);

    // The last editor to close takes the shared look-and-feel off the desktop before it goes.
    if (customLookAndFeel.getReferenceCount() == 1)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    // An open picker's call-out box may outlive the editor: it must not call back into it.
    for (auto& selector : launchedSelectors)
    {
        // The box owns its selector, so the entry of a picker that has already been closed reads
        // as null.
        if (selector == nullptr)
            continue;

        // dismiss() merely posts a message, so box and selector live on after this destructor.
        // Without this removal, a late colour change would call a deleted editor.
        selector->removeChangeListener (this);
        if (auto* box = selector->findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss();
    }
}

//==============================================================================
void VoramaAudioProcessorEditor::setUpSlider (juce::Slider& slider, std::unique_ptr<SliderAttachment>& attachment,
                                              const juce::String& parameterId)
{
    addAndMakeVisible (slider);
    // From here on the attachment carries changes both ways and gives the slider the parameter's
    // range. It keeps a reference to the slider, so it must be destroyed first.
    attachment = std::make_unique<SliderAttachment> (valueTreeState, parameterId, slider);
}

void VoramaAudioProcessorEditor::setUpLabel (juce::Label& label, const juce::String& text)
{
    addAndMakeVisible (label);
    label.setText (text, juce::dontSendNotification);
    label.setFont (customLookAndFeel->labelFont);
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (false, false);
}

//==============================================================================
void VoramaAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Local bounds: the editor's rectangle within its parent would shift the drawing by the
    // editor's position whenever a host places it away from its parent's origin.
    const auto bounds = getLocalBounds();

    g.setColour (darkGrey.darker (0.3f));
    g.fillRect (bounds.toFloat());

    customLookAndFeel->drawFooter (g, bounds, "Orvisto");

    // Every shadow first, so none falls on a panel.
    for (const auto& panel : { topPanel, lowerLeftPanel, lowerRightPanel })
        customLookAndFeel->drawPanelShadow (g, panel, 8.0f);

    g.setColour (darkGrey);
    for (const auto& panel : { topPanel, lowerLeftPanel, lowerRightPanel })
        g.fillRoundedRectangle (panel.toFloat(), 8.0f);
}

// Works by cutting strips off a shrinking rectangle, so the order of the cuts decides the layout.
// The three panel rectangles are members because paint() draws the shadows and backgrounds from
// them.
void VoramaAudioProcessorEditor::resized()
{
    const int footerHeight = customLookAndFeel->footerHeight;

    auto content = getLocalBounds();
    content.removeFromBottom (footerHeight);
    content.removeFromTop (10);
    content.removeFromLeft (10);
    content.removeFromRight (10);

    topPanel = content.removeFromTop (210);

    auto top = topPanel;
    // From the 210-high panel this leaves 70 by 200 after the margin. The label takes the bottom
    // 20, and the slider gets 70 by 180.
    auto elevationArea = top.removeFromRight (80).reduced (5);
    elevationLabel.setBounds (elevationArea.removeFromBottom (20));
    elevationSlider.setBounds (elevationArea);

    const auto pannerArea = top.reduced (5);
    pannerView.setBounds (pannerArea);
    // Twice as wide as high: a 380-wide view becomes 190 high. The top-left corner stays put here;
    // the final position is set below, once the azimuth slider has its bounds.
    pannerView.setSize (pannerView.getWidth(), pannerView.getWidth() / 2);

    content.removeFromTop (5);

    lowerRightPanel = content.removeFromRight (80);
    // The 5 pixels cut off here are the gap between the lower panels, so this one ends up 75 wide.
    lowerRightPanel.removeFromLeft (5);
    auto lowerRight = lowerRightPanel;
    orderLabel.setBounds (lowerRight.removeFromBottom (20));
    orderSlider.setBounds (lowerRight);

    lowerLeftPanel = content;
    // The four rows below need 30 + 20 + 30 + 20 = 100 pixels. If less is left, removeFromTop
    // hands out what remains, and the last rows shrink, down to nothing.
    auto lowerLeft = lowerLeftPanel.reduced (5);
    azimuthSlider.setBounds (lowerLeft.removeFromTop (30));
    azimuthLabel.setBounds (lowerLeft.removeFromTop (20));
    widthSlider.setBounds (lowerLeft.removeFromTop (30));
    widthLabel.setBounds (lowerLeft.removeFromTop (20));

    // Centred under the azimuth slider, so the view's azimuths line up with the slider's.
    pannerView.setCentrePosition ((int) (azimuthSlider.getX() + azimuthSlider.getWidth() / 2.0),
                                  pannerArea.getY() + pannerArea.getHeight() / 2);

    // Sits inside the footer strip: with a footer height of 40 the button is 40 by 30, starting 35
    // above the bottom edge, and the logo is 32 by 22.
    overlayButton.setBounds (10, getHeight() - footerHeight + 5, 40, footerHeight - 10);
    overlayLogo.setBounds (overlayButton.getBounds().reduced (4));
}

// Covers the embedded view alone; the overlay's mode is stored when its menu item is chosen.
void VoramaAudioProcessorEditor::timerCallback()
{
    // A view chosen with the panner view's own menu reaches the saved state here; the tree
    // tells its listeners only of a real change.
    audioProcessor.setStateProperty ("topDownView", pannerView.handle.viewMode == 0);
}

bool VoramaAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Key presses compare with their exact modifiers, so Ctrl+Alt+S does not match. The zero text
    // character matches any, which matters because Alt can change the character that S types.
    if (key == juce::KeyPress ('s', juce::ModifierKeys::altModifier, 0))
    {
        takeScreenshot();
        return true;
    }

    return false;
}

// Lets a host find the parameter belonging to a control. The numbers must follow the order in
// which the processor registers its parameters.
int VoramaAudioProcessorEditor::getControlParameterIndex (juce::Component& control)
{
    if (&control == &azimuthSlider)
        return 0;
    if (&control == &elevationSlider)
        return 1;
    if (&control == &widthSlider)
        return 2;
    if (&control == &orderSlider)
        return 3;

    // Tells the host that the component controls no parameter, as with labels and the overlay
    // button.
    return -1;
}

void VoramaAudioProcessorEditor::takeScreenshot()
{
    // Every picture is rendered before any file is touched.
    const auto area = getLocalBounds();
    const juce::Image images[] { createComponentSnapshot (area, false, 2.0f),
                                 createComponentSnapshot (area, false, 4.0f),
                                 createComponentSnapshot (area, false, 8.0f) };
    // Images, suffixes and messages are matched by index, so the three arrays must keep the same
    // order.
    const char* const suffixes[] { "_2.png", "_4.png", "_8.png" };
    const char* const messages[] { "Screenshot saved at double resolution to: ",
                                   "Screenshot saved at quadruple resolution to: ",
                                   "Screenshot saved at eight-times resolution to: " };

    const auto folder = juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("PluginScreenshots");

    // The result is not tested here: if the folder cannot be made, the streams below fail to open
    // and the function stops there.
    if (! folder.exists())
        folder.createDirectory();

    juce::File files[3];
    std::unique_ptr<juce::FileOutputStream> streams[3];
    bool allOpen = true;

    // All three are opened before anything is written, so a file that cannot be opened leaves
    // every earlier picture as it was.
    for (size_t i = 0; i < 3; ++i)
    {
        files[i] = folder.getChildFile (juce::String ("Orvisto") + suffixes[i]);
        streams[i] = files[i].createOutputStream();
        allOpen = allOpen && streams[i] != nullptr;
    }

    if (! allOpen)
    {
        juce::Logger::writeToLog ("Failed to save screenshot.");
        return;
    }

    juce::PNGImageFormat png;

    for (size_t i = 0; i < 3; ++i)
    {
        // An existing file opens at its end: start again from an empty file.
        streams[i]->setPosition (0);
        // Cuts the file at the current position, hence the move to 0 first. Otherwise a new
        // picture smaller than the old one would leave old bytes after its end.
        streams[i]->truncate();
        png.writeImageToStream (images[i], *streams[i]);
        juce::Logger::writeToLog (messages[i] + files[i].getFullPathName());
    }
}

//==============================================================================
void VoramaAudioProcessorEditor::updateOverlayVisibility()
{
    const bool open = (bool) audioProcessor.getStateProperty ("overlayOpen");
    const auto owner = audioProcessor.overlaySettings.owner.toString();
    // An overlay without an owner counts as everyone's. With the flag set and another instance's
    // id as owner, the window stays hidden here although the overlay is open.
    const bool mine = owner == audioProcessor.connectionManager.getInstanceId() || owner == "none";

    overlayWindow.setVisible (open && mine);
}

void VoramaAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button != &overlayButton)
        return;

    // Toggles the shared open flag whether or not this editor may show the window.
    const bool open = (bool) audioProcessor.getStateProperty ("overlayOpen");
    audioProcessor.setOverlayOpen (! open, true);
    updateOverlayVisibility();
}

void VoramaAudioProcessorEditor::valueChanged (juce::Value& value)
{
    // Compared by source, not by address: a listener is handed a temporary copy of the Value, so
    // &value would never equal the address of a member.
    if (value.refersToSameSourceAs (numSourcesValue))
    {
        rebuildInstanceValues();
        overlayPannerView.repaint();
        return;
    }

    if (findInstanceValue (value))
    {
        overlayPannerView.repaint();
        return;
    }

    // One of the overlay values: the state tree holds every field, whichever one changed.
    const int x = (int) audioProcessor.getStateProperty ("overlayScreenPosX");
    const int y = (int) audioProcessor.getStateProperty ("overlayScreenPosY");
    const int w = (int) audioProcessor.getStateProperty ("overlayWidth");
    const int h = (int) audioProcessor.getStateProperty ("overlayHeight");

    // A change of owner or open flag also ends up here and simply reapplies the current placement;
    // the visibility update then decides whether this editor shows the window.
    overlayWindow.applyStoredPlacement ({ x, y }, w, h);
    updateOverlayVisibility();
    audioProcessor.claimOverlayIfUnowned();
}

bool VoramaAudioProcessorEditor::findInstanceValue (const juce::Value& value) const
{
    for (const auto& v : instanceValues)
        if (v.refersToSameSourceAs (value))
            return true;

    return false;
}

void VoramaAudioProcessorEditor::rebuildInstanceValues()
{
    // Listeners go first for two reasons: referTo below would otherwise call valueChanged in
    // mid-rebuild, and Values do not take their listeners along when a resize moves them.
    for (auto& v : instanceValues)
        v.removeListener (this);

    const auto& sources = audioProcessor.sources;
    // Five slots per source, in the order of the fields array below: the track name (k = 3) of
    // source 2 is at 2 * 5 + 3 = 13. No sources gives an empty list.
    instanceValues.resize ((size_t) sources.size() * 5);

    for (int i = 0; i < sources.size(); ++i)
    {
        auto* entry = sources.getUnchecked (i);
        juce::Value* fields[] { &entry->azimuth, &entry->elevation, &entry->width, &entry->trackName, &entry->colour };

        for (size_t k = 0; k < 5; ++k)
            instanceValues[(size_t) i * 5 + k].referTo (*fields[k]);
        for (size_t k = 0; k < 5; ++k)
            instanceValues[(size_t) i * 5 + k].addListener (this);
    }
}

//==============================================================================
juce::PopupMenu VoramaAudioProcessorEditor::createOverlayMenu() const
{
    // The last item names the view it switches to, not the current one. The item ids must match
    // the cases in handleOverlayMenuResult; 0 is not usable, as the menu returns it when
    // dismissed.
    const bool topDown = (bool) audioProcessor.overlaySettings.isTopDown.getValue();

    juce::PopupMenu menu;
    menu.addItem (1, "Set Marker Colour");
    menu.addItem (2, "Reset Marker Colour");
    menu.addItem (3, "Set Background Colour");
    menu.addItem (4, topDown ? "Set Equirectangular View" : "Set Top-Down View");
    return menu;
}

void VoramaAudioProcessorEditor::showOverlayMenu()
{
    createOverlayMenu().showMenuAsync (juce::PopupMenu::Options(),
                                       [safeThis = juce::Component::SafePointer<VoramaAudioProcessorEditor> (this)] (int result)
                                       {
                                           // The menu is asynchronous, so the editor may be
                                           // deleted while it is open; the safe pointer is null by
                                           // then and the result is dropped.
                                           if (safeThis != nullptr)
                                               safeThis->handleOverlayMenuResult (result);
                                       });
}

void VoramaAudioProcessorEditor::launchColourSelector (std::unique_ptr<juce::ColourSelector>& holder, int selectorFlags,
                                                       const juce::String& name, juce::Colour initialColour)
{
    // The holder owns the selector just until launch. The move at the end leaves it null, so
    // opening a second picker does not delete one still on screen.
    holder = std::make_unique<juce::ColourSelector> (selectorFlags);
    holder->setName (name);
    // Set before the editor listens: the first colour is not a change.
    holder->setCurrentColour (initialColour, juce::dontSendNotification);
    holder->addChangeListener (this);
    holder->setColour (juce::ColourSelector::backgroundColourId, darkGrey);
    // Must be set before launch, since the call-out box takes its own size from its content.
    holder->setSize (300, 400);

    // Drops the entries of closed pickers, so the list does not grow with every launch.
    launchedSelectors.removeIf ([] (const auto& s) { return s == nullptr; });
    // Has to come before the move below, after which holder.get() would be null and the destructor
    // could not find this picker.
    launchedSelectors.add (holder.get());

    // With no parent component the box goes on the desktop, which is why the button's area is
    // given in screen coordinates.
    juce::CallOutBox::launchAsynchronously (std::move (holder), overlayButton.getScreenBounds(), nullptr);
}

void VoramaAudioProcessorEditor::handleOverlayMenuResult (int result)
{
    auto& settings = audioProcessor.overlaySettings;

    switch (result)
    {
        case 1:
            launchColourSelector (markerColourSelector, markerColourFlags, markerColourName,
                                  audioProcessor.getSourceColour());
            break;

        case 2:
            audioProcessor.clearCustomColour();
            break;

        case 3:
            launchColourSelector (backgroundColourSelector, backgroundColourFlags, backgroundColourName,
                                  juce::Colour (ColourText::fromText (settings.backgroundColour.toString())));
            break;

        case 4:
        {
            // None of the linked overlay values covers this setting, so valueChanged will not pass
            // it on: the stored state and the view are each told here.
            const bool topDown = ! (bool) settings.isTopDown.getValue();
            audioProcessor.setOverlayIsTopDown (topDown, true);
            overlayPannerView.setTopDown (topDown);
            break;
        }

        // Also reached with 0, when the menu is closed without a choice.
        default:
            break;
    }
}

// Runs repeatedly while the user drags in a picker, so colours take effect at once and there is no
// confirming step.
void VoramaAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* selector = dynamic_cast<juce::ColourSelector*> (source);
    if (selector == nullptr)
        return;

    const auto colour = selector->getCurrentColour();

    if (selector->getName() == markerColourName)
    {
        audioProcessor.setCustomColour (colour);
    }
    else if (selector->getName() == backgroundColourName)
    {
        // Stored as text made from the full ARGB value, alpha included; the constructor and the
        // menu read it back with ColourText::fromText. The view is set directly because no
        // listener here follows this setting.
        audioProcessor.setOverlayBackgroundColour (ColourText::toText (colour.getARGB()), true);
        overlayPannerView.setBackgroundColour (colour);
    }
}
