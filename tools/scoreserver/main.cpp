// scoreserver: the online score service on 127.0.0.1, for trying the race
// library's score client by hand.
//
//     scoreserver [--port N] [--key-file FILE] [--path PATH] [--misbehave MODE]
//
// The key file holds the shared key as 32 hex digits; without it the library's
// built-in key is used. The key is never printed. Runs until interrupted.
#include "scoreserver.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace {

using scoreserver::Behaviour;

constexpr std::pair<const char*, Behaviour> kModes[] = {
    {"normal", Behaviour::Normal},           {"short", Behaviour::ShortReply},
    {"long", Behaviour::LongReply},          {"rows26", Behaviour::RowCount26},
    {"chunked", Behaviour::Chunked},         {"redirect", Behaviour::Redirect},
    {"notfound", Behaviour::NotFound},       {"close-before", Behaviour::CloseBeforeReply},
    {"close-mid", Behaviour::CloseMidReply}, {"oversize", Behaviour::Oversize},
    {"endless", Behaviour::EndlessSlow},     {"reset-mid", Behaviour::ResetMidReply},
    {"status299", Behaviour::Status299},     {"status300", Behaviour::Status300},
};

// The race library's built-in key, for a library run without a key file.
constexpr scoreserver::Key kBuiltInKey = {'p', 'd', '-', 's', 'c', 'o', 'r', 'e',
                                          '-', 'k', 'e', 'y', '-', 'v', '0', '1'};

int usage()
{
    std::fprintf(stderr,
                 "usage: scoreserver [--port N] [--key-file FILE] [--path PATH] [--misbehave MODE]\nmodes:");
    for (const auto& m : kModes)
        std::fprintf(stderr, " %s", m.first);
    std::fprintf(stderr, "\n");
    return 2;
}

// One line per request, as it is read.
void print(const scoreserver::Request& r)
{
    if (r.ended)
        return;
    std::printf("%s\n", scoreserver::describe(r).c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    scoreserver::ScoreServer::Options options;
    options.key = kBuiltInKey;
    options.port = 8080;
    options.observer = print;
    Behaviour behaviour = Behaviour::Normal;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (a == "--port") {
            char* end = nullptr;
            const long port = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || port < 0 || port > 65535)
                return usage();
            options.port = static_cast<uint16_t>(port);
        } else if (a == "--key-file") {
            std::ifstream in(value, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto key = engine::parseScoreKey(text);
            if (!in || !key) {
                std::fprintf(stderr, "scoreserver: %s does not hold a key of 32 hex digits\n", value.c_str());
                return 1;
            }
            options.key = *key;
        } else if (a == "--path") {
            if (value.empty() || value.front() != '/')
                return usage();
            options.path = value;
        } else if (a == "--misbehave") {
            bool known = false;
            for (const auto& m : kModes) {
                if (value == m.first) {
                    behaviour = m.second;
                    known = true;
                }
            }
            if (!known)
                return usage();
        } else {
            return usage();
        }
    }

    // Interrupts are taken by the loop below, not by a handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    scoreserver::ScoreServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "scoreserver: cannot listen on 127.0.0.1:%u\n", options.port);
        return 1;
    }
    server.setBehaviour(behaviour);
    std::printf("scoreserver: listening on %s\n", server.baseUrl().c_str());
    std::fflush(stdout);

    for (;;) {
        const int signal = sigwaitinfo(&signals, nullptr);
        if (signal == SIGINT || signal == SIGTERM)
            break;
    }
    server.stop();
    return 0;
}
