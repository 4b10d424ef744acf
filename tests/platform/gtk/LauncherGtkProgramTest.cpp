// The launcher program on the desktop back end, end to end on an X display: a
// local web server serves the splash page, the start window shows it (checked
// on a screenshot), and clicks on "Start Game" and "Exit" start a stand-in
// game or hand the statistics address to a stand-in opener.
#include "GtkTestSupport.h"
#include "built_path.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

// The process's own environment; Environment() copies it so each child can start from it with only
// chosen variables changed.
extern char** environ;

namespace {
namespace fs = std::filesystem;

// The colour block of the splash page and where it stands in the page.
constexpr int kBlockLeft = 120, kBlockTop = 90, kBlockWidth = 240, kBlockHeight = 150;
// The same colour as #12ab34 in SplashPage; PageShown accepts screen pixels within 8 per channel
// of these bytes.
constexpr guchar kBlockRgb[3] = {0x12, 0xAB, 0x34};

// Built from the kBlock constants, so the layout PageShown checks and the layout the browser
// renders come from one place. Margin 0 puts the block exactly at (kBlockLeft, kBlockTop) in the
// page, and the white body gives the white border PageShown expects.
std::string SplashPage()
{
    std::ostringstream s;
    s << "<!DOCTYPE html><html><head><title>splash</title></head>"
      << "<body style=\"margin:0;background:#ffffff\">"
      << "<div style=\"position:absolute;left:" << kBlockLeft << "px;top:" << kBlockTop
      << "px;width:" << kBlockWidth << "px;height:" << kBlockHeight
      << "px;background:#12ab34\"></div></body></html>";
    return s.str();
}

// A web server on 127.0.0.1 that serves the splash page as HTML and nothing
// else, one thread per connection, and notes the paths asked for.
class SplashServer {
  public:
    SplashServer()
    {
        // Port 0 from the zeroed address lets the kernel pick a free port, which getsockname then
        // reads back.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            // On failure the test is marked failed but construction goes on: port_ stays 0 and no
            // acceptor thread starts.
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
            return;
        }
        port_ = ntohs(a.sin_port);
        // Started last, once port_ is known, because Accept uses listener_.
        acceptor_ = std::thread([this] { Accept(); });
    }

    ~SplashServer()
    {
        // Order matters. stopping_ and shutting down the listener make accept4 fail, so Accept
        // returns. The acceptor is joined before close, so the descriptor is not closed while it
        // is blocked on it.
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (acceptor_.joinable())
            acceptor_.join();
        ::close(listener_);
        {
            std::lock_guard lock(mutex_);
            // Shutting down each open connection wakes a worker blocked in recv, so the joins
            // below end.
            for (int fd : open_)
                ::shutdown(fd, SHUT_RDWR);
        }
        // The acceptor has ended: nothing adds workers any more.
        for (auto& t : workers_)
            t.join();
    }

    // Base address with no trailing slash; the launcher receives it through PD_PORTAL.
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Returns a copy under the lock because workers insert concurrently. A multiset lets a test
    // see a path asked for twice.
    std::multiset<std::string> Paths() const
    {
        std::lock_guard lock(mutex_);
        return paths_;
    }

  private:
    // Runs on acceptor_. Each connection is added to open_ and gets its own worker under the lock,
    // so the destructor sees every descriptor still being served.
    void Accept()
    {
        while (!stopping_) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::lock_guard lock(mutex_);
            open_.insert(fd);
            workers_.emplace_back([this, fd] { Serve(fd); });
        }
    }

    // Reads until the blank line ending the headers, 64 KiB, end of stream, an error or the
    // 10-second receive timeout, whichever comes first.
    void Serve(int fd)
    {
        timeval timeout{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string request;
        char buf[2048];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, static_cast<size_t>(n));
        }
        // Only the request line is parsed: "GET /x HTTP/1.1" gives method GET and path /x. A
        // request with no CRLF is parsed whole.
        std::istringstream line(request.substr(0, request.find("\r\n")));
        std::string method, path;
        line >> method >> path;
        // A connection that sent nothing records no path.
        if (!method.empty()) {
            std::lock_guard lock(mutex_);
            paths_.insert(path);
        }
        // Only a GET for exactly this path gets the page; anything else gets a 404 with the body
        // "not here".
        const bool splash = method == "GET" && path == "/splash/pebbledrivers/pads.php";
        const std::string body = splash ? SplashPage() : "not here";
        // Content-Length and Connection: close tell the client exactly where the body ends.
        const std::string answer =
            std::string(splash ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
            "\r\nContent-Type: " + (splash ? "text/html; charset=utf-8" : "text/plain") +
            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        // After half-closing, the server drains until the client closes or the timeout passes, so
        // close does not discard unread input and reset the connection before the client has read
        // the answer.
        while (::recv(fd, buf, sizeof buf, 0) > 0) {
        }
        // The descriptor is removed from open_ under the lock before close, so the destructor
        // never shuts down a number that has been closed and reused.
        std::lock_guard lock(mutex_);
        open_.erase(fd);
        ::close(fd);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    // Connections a worker is still serving; the destructor shuts these down.
    std::set<int> open_;
    // Grown only by the acceptor; the destructor joins these only after the acceptor has ended.
    std::vector<std::thread> workers_;
    std::multiset<std::string> paths_;
};

// Starts args[0] with exactly env as its environment, optionally in dir and with stdout and stderr
// redirected; returns -1 when spawning fails.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& dir,
            int outFd = -1, int errFd = -1)
{
    // The pointers refer to the strings in args and env, which outlive the call.
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // dup2 in the child clears close-on-exec on the new descriptor, so an O_CLOEXEC pipe end
    // reaches the child only as its stdout or stderr.
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    if (errFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

std::vector<std::string> Environment()
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    return env;
}

// Waits for a child; its exit code, or -1 when it did not end in time (it is
// then killed).
int Wait(pid_t pid, int seconds)
{
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Polls every 20 ms. With 0 seconds, as in TearDown, a child still running is killed on the
    // first check.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child killed by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs xdotool and returns what it printed. A search that finds nothing
// fails, which a caller that polls allows.
std::string Xdotool(std::vector<std::string> args, bool mayFail = false)
{
    // The tool's name becomes argv[0], so args[1] is the subcommand named in failure messages.
    args.insert(args.begin(), "xdotool");
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    // The parent closes its copy of the write end at once, so the read loop sees end of file when
    // xdotool exits.
    const pid_t pid = Spawn(args, Environment(), {}, pipeFds[1]);
    ::close(pipeFds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    // A spawn failure fails the test even when mayFail is set; xdotool gets 20 seconds.
    if (pid < 0 || (Wait(pid, 20) != 0 && !mayFail))
        ADD_FAILURE() << "xdotool " << args[1] << " failed";
    return out;
}

// Returns false when the file cannot be opened, for example while it is not yet written.
bool ReadFile(const fs::path& p, std::string& out)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// Each test gets a private folder holding game/ and a bin/ that goes first on the launcher's PATH,
// and the launcher runs in that folder. Marker files written relative to a working directory can
// therefore be looked for there.
class LauncherOnDesktop : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Desktop(); // the display, for the screenshots
        // The process id keeps concurrent runs apart, and remove_all clears what an earlier run
        // left behind.
        dir = fs::temp_directory_path() / ("pd_launcher_gtk_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "game");
        fs::create_directories(dir / "bin");
        fs::copy_file(testsupport::BesideThisProgram(STAND_IN_GAME), dir / "game/pebbledrivers.exe");
        // The script writes each argument on its own line to "opened" in its working directory
        // instead of opening anything.
        WriteProgram(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > opened\n");
    }

    void TearDown() override
    {
        // Tests set pid to -1 once they have reaped the launcher; otherwise a 0-second Wait kills
        // it here.
        if (pid > 0)
            Wait(pid, 0);
        fs::remove_all(dir);
    }

    static void WriteProgram(const fs::path& p, const std::string& text)
    {
        // The temporary stream is closed at the end of the statement, before the permissions make
        // the file executable.
        std::ofstream(p) << text;
        fs::permissions(p, fs::perms::owner_all);
    }

    void Start()
    {
        std::vector<std::string> env;
        for (auto& v : Environment())
            if (v.rfind("PATH=", 0) != 0 && v.rfind("PD_PORTAL=", 0) != 0)
                env.push_back(v);
        // bin comes first so the xdg-open script is found before any system one; PD_PORTAL points
        // at this test's server.
        env.push_back("PATH=" + (dir / "bin").string() + ":/usr/bin:/bin");
        env.push_back("PD_PORTAL=" + server.Address());
        pid = Spawn({testsupport::BesideThisProgram(LAUNCHER_GTK)}, env, dir);
        ASSERT_GT(pid, 0);
    }

    // The start window, once it is on the screen.
    std::string FindWindow()
    {
        std::string id;
        // Polls for up to 30 seconds, waiting 100 ms after each search that finds nothing; the
        // first id printed is used, and an empty id means none was found.
        PumpUntil(
            [&] {
                std::istringstream found(
                    Xdotool({"search", "--onlyvisible", "--name", "^Pebble Drivers$"}, true));
                found >> id;
                if (id.empty())
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return !id.empty();
            },
            30000);
        return id;
    }

    Geometry WindowGeometry(const std::string& id)
    {
        Geometry g;
        // Parses the KEY=value lines of --shell output; other lines and keys are ignored, and keys
        // that are missing stay 0.
        std::istringstream lines(Xdotool({"getwindowgeometry", "--shell", id}));
        std::string line;
        while (std::getline(lines, line)) {
            const auto eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string key = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X")
                g.x = value;
            else if (key == "Y")
                g.y = value;
            else if (key == "WIDTH")
                g.width = value;
            else if (key == "HEIGHT")
                g.height = value;
        }
        return g;
    }

    // Waits until the screen shows the splash page's colour block where the
    // page lies in the browser area, and keeps the last screenshot as a PNG
    // beside the test program.
    bool PageShown(const Geometry& window, const char* pngName)
    {
        const int areaX = window.x + 11, areaY = window.y + 11; // (7, 7) dialog units
        GdkWindow* root = gdk_get_default_root_window();
        GdkPixbuf* shot = nullptr;
        // A tolerance of 8 per channel: 0x12 against 0x1A still matches, 0x1B does not.
        auto near = [](const guchar* p, const guchar* rgb) {
            for (int i = 0; i < 3; ++i)
                if (std::abs(p[i] - rgb[i]) > 8)
                    return false;
            return true;
        };
        const bool shown = PumpUntil(
            [&] {
                if (shot)
                    g_object_unref(shot);
                // Each try takes a fresh screenshot and releases the one before, so the last one
                // is kept for saving.
                shot = gdk_pixbuf_get_from_window(root, window.x, window.y, window.width, window.height);
                if (!shot)
                    return false;
                const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
                const guchar* pixels = gdk_pixbuf_get_pixels(shot);
                auto at = [&](int sx, int sy) {
                    // Converts screen coordinates into the screenshot; every point sampled must
                    // lie inside the window's rectangle.
                    return pixels + (sy - window.y) * stride + (sx - window.x) * channels;
                };
                const int left = areaX + kBlockLeft, top = areaY + kBlockTop;
                // Samples every 7th pixel, starting 2 pixels inside each edge, so rounding at the
                // block's border cannot fail the check.
                for (int y = top + 2; y < top + kBlockHeight - 2; y += 7)
                    for (int x = left + 2; x < left + kBlockWidth - 2; x += 7)
                        if (!near(at(x, y), kBlockRgb))
                            return false;
                // The block ends where the page says: white around it.
                const guchar white[3] = {0xFF, 0xFF, 0xFF};
                // Each probe is 3 pixels outside one edge of the block and 10 pixels along it.
                return near(at(left - 3, top + 10), white) &&
                       near(at(left + kBlockWidth + 2, top + 10), white) &&
                       near(at(left + 10, top - 3), white) &&
                       near(at(left + 10, top + kBlockHeight + 2), white);
            },
            30000);
        if (shot) {
            // Beside the test program, in its build folder.
            gdk_pixbuf_save(shot, testsupport::BesideThisProgram(pngName).c_str(), "png", nullptr, nullptr);
            g_object_unref(shot);
        }
        return shown;
    }

    std::string Marker(const char* name) const
    {
        std::string text;
        PumpUntil([&] { return ReadFile(dir / name, text) && !text.empty(); }, 10000);
        return text.empty() ? "<none>" : text;
    }

    // Declared first, so the server is constructed before dir and pid and destroyed only after
    // TearDown has run.
    SplashServer server;
    fs::path dir;
    pid_t pid = -1;
};

TEST_F(LauncherOnDesktop, ShowsTheSplashPageAndStartGameStartsTheGame)
{
    Start();
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << "no start window";
    const Geometry g = WindowGeometry(window);
    EXPECT_EQ(g.width, 665);
    EXPECT_EQ(g.height, 538);
    // Centred with integer division on both axes.
    EXPECT_EQ(g.x, (GetSystemMetrics(SM_CXSCREEN) - 665) / 2) << "centred";
    EXPECT_EQ(g.y, (GetSystemMetrics(SM_CYSCREEN) - 538) / 2);
    EXPECT_TRUE(PageShown(g, "launcher-start-window.png"))
        << "the splash page never showed in the browser area";
    // The splash page must have been requested exactly once.
    EXPECT_EQ(server.Paths().count("/splash/pebbledrivers/pads.php"), 1u);

    // --sync waits for the pointer to arrive; the coordinates are relative to the window.
    Xdotool({"mousemove", "--sync", "--window", window, "77", "514", "click", "1"}); // "Start Game"
    EXPECT_EQ(Wait(pid, 30), 0);
    // Reaped above, so TearDown must not wait on or kill the pid again.
    pid = -1;
    EXPECT_EQ(Marker("game-started"), "0\n");
    EXPECT_FALSE(fs::exists(dir / "opened"));
    // Nothing of the launcher's (the browser engine's sockets and files) is
    // handed on to the game.
    std::istringstream fds(Marker("descriptors"));
    int fd = -1;
    // Any descriptor number above 2 listed in the marker fails the test.
    while (fds >> fd)
        EXPECT_LE(fd, 2) << "the game inherited descriptor " << fd;
}

TEST_F(LauncherOnDesktop, ExitOpensTheStatisticsPage)
{
    Start();
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << "no start window";
    EXPECT_TRUE(PageShown(WindowGeometry(window), "launcher-exit.png"));

    Xdotool({"mousemove", "--sync", "--window", window, "606", "514", "click", "1"}); // "Exit"
    EXPECT_EQ(Wait(pid, 30), 0);
    pid = -1;
    // The opener must receive exactly one argument: the server's address followed by this path.
    EXPECT_EQ(Marker("opened"), server.Address() + "/stats/pebbledrivers.html\n");
    EXPECT_FALSE(fs::exists(dir / "game-started"));
}

TEST_F(LauncherOnDesktop, WithoutADisplayItSaysSoAndStartsNothing)
{
    std::vector<std::string> env;
    // Removes every way to find a display and forces the X11 back end, so GTK cannot fall back to
    // another one.
    for (auto& v : Environment())
        if (!v.starts_with("PATH=") && !v.starts_with("DISPLAY=") && !v.starts_with("WAYLAND_DISPLAY=") &&
            !v.starts_with("GDK_BACKEND="))
            env.push_back(v);
    env.push_back("PATH=" + (dir / "bin").string() + ":/usr/bin:/bin");
    env.push_back("GDK_BACKEND=x11");
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    // stdout and stderr share one pipe, so the message is found whichever stream it goes to.
    pid = Spawn({testsupport::BesideThisProgram(LAUNCHER_GTK)}, env, dir, pipeFds[1], pipeFds[1]);
    ::close(pipeFds[1]);
    ASSERT_GT(pid, 0);
    // The end of the pipe comes when the launcher and anything it started
    // have all gone.
    std::string said;
    char buf[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
        said.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    const int code = Wait(pid, 30);
    pid = -1;
    // A positive exit code is required; 0, a timeout and death by a signal all fail.
    EXPECT_GT(code, 0);
    EXPECT_NE(said.find("cannot open display"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(dir / "opened")) << "the statistics page was opened";
    EXPECT_FALSE(fs::exists(dir / "game-started"));
}

} // namespace
