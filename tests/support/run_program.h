// Running one of the programs under test: its exit status, standard output
// and standard error.
#pragma once

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/temp_dir.h"

struct ProgramResult {
    int status = -1;  // exit status, or 128 + signal
    std::vector<uint8_t> out;
    std::string err;
};

inline int WaitStatus(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs argv with standard input from `input` (a file, or /dev/null).
// In a forked child: standard input from `input`, standard output and error
// to the files `out` and `err`, then the program; never returns.
[[noreturn]] inline void ExecWithFiles(const std::vector<std::string> &argv, int input,
                                       const std::string &out, const std::string &err) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(input, 0);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

inline ProgramResult RunProgram(const std::vector<std::string> &argv,
                                const std::string &input = "/dev/null") {
    TempDir io;
    const std::string out = io.File("stdout"), err = io.File("stderr");
    const pid_t pid = fork();
    if (pid == 0) {
        ExecWithFiles(argv, open(input.c_str(), O_RDONLY), out, err);
    }
    ProgramResult result;
    result.status = WaitStatus(pid);
    result.out = ReadFileBytes(out);
    const std::vector<uint8_t> text = ReadFileBytes(err);
    result.err.assign(text.begin(), text.end());
    return result;
}

// A program started with a pipe on its standard input.
struct PipedProgram {
    pid_t pid = -1;
    int input = -1;  // write end of the program's standard input
};

inline PipedProgram StartPiped(const std::vector<std::string> &argv, const std::string &out,
                               const std::string &err) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[1]);
        ExecWithFiles(argv, fds[0], out, err);
    }
    close(fds[0]);
    return {pid, fds[1]};
}
