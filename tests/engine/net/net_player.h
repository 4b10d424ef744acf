#pragma once
// One instance of the library as a player of a session test: its Engine, its
// session with short test settings, and a record of the session's events.
#include "engine.h"
#include "net_api.h"
#include "net_session.h"
#include "net_test_support.h"

#include <mutex>
#include <string>
#include <vector>

namespace nettest {

class EventLog : public engine::NetEvents {
  public:
    void slotJoined(int slot) override { add("joined " + std::to_string(slot)); }
    void slotLeft(int slot) override { add("left " + std::to_string(slot)); }
    // A chat line with its text, any other message by its kind.
    void message(int slot, const engine::ReadMessage& m) override
    {
        add("message " + std::to_string(slot) + " " +
            (m.kind == engine::MessageKind::Chat ? m.as<std::string>() : engine::describe(m.kind)));
    }
    void carState(int slot, const engine::CarStateMessage& m) override
    {
        add("car " + std::to_string(slot) + " " + std::to_string(m.stamp));
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_);
        return lines_;
    }
    bool has(const std::string& line) const
    {
        const auto l = lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }

  private:
    void add(std::string s)
    {
        std::lock_guard lock(m_);
        lines_.push_back(std::move(s));
    }
    mutable std::mutex m_;
    std::vector<std::string> lines_;
};

struct Player {
    explicit Player(std::string_view ident = "pd-test", engine::NetSettings settings = fastSettings())
        : session(e.state<engine::NetSession>())
    {
        session.settings = settings;
        session.setEvents(&events);
        engine::api::tcpSetIdent(e, ident);
    }
    ~Player() { session.teardown(); }

    bool host() { return engine::api::tcpHost(e, 0, 0) == 1; }
    int join(int port) { return static_cast<int>(engine::api::tcpJoin(e, port, "127.0.0.1", 0)); }
    // Joins and waits for the slot the host assigns.
    int joinAndWait(int port)
    {
        if (join(port) != 0)
            return -1;
        eventually([&] { return session.ownSlot() != -1; });
        return session.ownSlot();
    }

    EventLog events; // outlives the session's threads
    engine::Engine e;
    engine::NetSession& session;
};

} // namespace nettest
