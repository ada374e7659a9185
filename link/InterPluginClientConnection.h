#pragma once

#include "link/LinkConnection.h"

class InstanceConnectionManager;

// This instance's one connection to the hub (also on the hub instance itself).
class InterPluginClientConnection : public LinkConnection
{
public:
    explicit InterPluginClientConnection (InstanceConnectionManager& owner);
    ~InterPluginClientConnection() override;

    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& message) override;

private:
    InstanceConnectionManager* manager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterPluginClientConnection)
};
