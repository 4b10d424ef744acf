#pragma once
// Runs a program of ours as a user runs it: posix_spawn with an argument
// vector, its standard output and error together in a file. The child gets the
// environment given, plus this process's sanitizer options (in an
// AddressSanitizer build always with intercept_tls_get_addr=0).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

struct ProgramRun {
    int exitCode = -1;  // -1 when it could not start or did not exit normally
    std::string output; // standard output and error together
};

// Starts `program` with `args`, in `workDir` (empty: this process's folder),
// writing its output to `outputFile`. Returns its process id, or -1.
inline pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                          std::vector<std::string> env, const std::filesystem::path& workDir,
                          const std::filesystem::path& outputFile)
{
    std::string asanOptions;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("ASAN_OPTIONS=", 0) == 0)
            asanOptions = v.substr(13);
        for (const char* name : {"UBSAN_OPTIONS=", "TSAN_OPTIONS="})
            if (v.rfind(name, 0) == 0)
                env.push_back(v);
    }
#if defined(__SANITIZE_ADDRESS__)
    // The leak checker can crash in the thread-local storage of a library
    // loaded with dlopen, as our programs load the race library; without its
    // interception of that storage it cannot.
    if (asanOptions.find("intercept_tls_get_addr=") == std::string::npos)
        asanOptions += std::string(asanOptions.empty() ? "" : ":") + "intercept_tls_get_addr=0";
#endif
    if (!asanOptions.empty())
        env.push_back("ASAN_OPTIONS=" + asanOptions);
    std::vector<char*> envp;
    for (auto& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit code of a program that ended with `status`, or -1.
inline int ExitCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string ReadOutput(const std::filesystem::path& outputFile)
{
    std::ifstream in(outputFile);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `program` to its end; its output file is removed afterwards.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             std::vector<std::string> env, const std::filesystem::path& workDir,
                             const std::filesystem::path& outputFile)
{
    ProgramRun run;
    const pid_t pid = StartProgram(program, args, std::move(env), workDir, outputFile);
    if (pid > 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid)
            run.exitCode = ExitCode(status);
    }
    run.output = ReadOutput(outputFile);
    std::error_code ec;
    std::filesystem::remove(outputFile, ec);
    return run;
}

} // namespace testsupport
