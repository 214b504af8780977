// jobrun: runs a print job through inkband's public interface and writes the
// printer stream the library produces to a file.
//
//   jobrun [--log LOG] -o OUT [JOB]
//   jobrun --print-default | --version | --help
//
// JOB is a job script (its format is described in job_script.h and in
// README.md); without one, jobrun runs its built-in example job, which
// `jobrun --print-default` shows. The stream goes to OUT; with --log, one
// line per library call (call, result, segments) goes to LOG.
//
// Exit status: 0 the job ran as its script expects; 1 a call gave another
// result than expected; 2 bad command line or job script; 3 a file could not
// be read or written.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "default_job.h"
#include "driver.h"
#include "inkband_version.h"
#include "job_script.h"

namespace {

constexpr const char *kUsage =
    "usage: jobrun [--log LOG] -o OUT [JOB]\n"
    "       jobrun --print-default | --version | --help\n"
    "Runs the job script JOB (or the built-in example job) through inkband\n"
    "and writes the printer stream to OUT.\n";

struct Options {
    std::string output;
    std::string log;
    std::string job;
    bool printDefault = false;
};

// Closes the file when it goes out of scope, unless Close() did already.
class File {
public:
    // No file at all for an empty path.
    File(const std::string &path, const char *mode)
        : file_(path.empty() ? nullptr : std::fopen(path.c_str(), mode)) {}
    ~File() {
        if (file_ != nullptr) std::fclose(file_);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    std::FILE *get() const { return file_; }
    bool Close() {
        std::FILE *file = file_;
        file_ = nullptr;
        return std::fclose(file) == 0;
    }

private:
    std::FILE *file_;
};

int UsageError(const std::string &message) {
    std::cerr << "jobrun: " << message << "\n" << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--version") {
            std::cout << "jobrun " INKBAND_VERSION "\n";
            return 0;
        } else if (arg == "--print-default") {
            options.printDefault = true;
        } else if (arg == "-o" || arg == "--output") {
            const char *path = value();
            if (path == nullptr) return UsageError(arg + " needs a file name");
            options.output = path;
        } else if (arg == "--log") {
            const char *path = value();
            if (path == nullptr) return UsageError("--log needs a file name");
            options.log = path;
        } else if (!arg.empty() && arg[0] == '-') {
            return UsageError("unknown option " + arg);
        } else if (options.job.empty()) {
            options.job = arg;
        } else {
            return UsageError("more than one job script: " + options.job + ", " + arg);
        }
    }

    if (options.printDefault) {
        std::cout << jobrun::kDefaultJob;
        return 0;
    }
    if (options.output.empty()) return UsageError("no output file (-o OUT)");

    std::string text(jobrun::kDefaultJob);
    std::string source = "(built-in job)";
    if (!options.job.empty()) {
        std::ifstream in(options.job, std::ios::binary);
        if (!in) {
            std::cerr << "jobrun: cannot read " << options.job << ": " << std::strerror(errno) << "\n";
            return 3;
        }
        std::ostringstream content;
        content << in.rdbuf();
        text = content.str();
        source = options.job;
    }

    jobrun::JobScript script;
    try {
        script = jobrun::ParseJobScript(text, source);
    } catch (const jobrun::ScriptError &error) {
        std::cerr << "jobrun: " << error.what() << "\n";
        return 2;
    }

    // Binary mode: on Windows a text-mode file would turn 0x0A into 0x0D 0x0A.
    File stream(options.output, "wb");
    if (stream.get() == nullptr) {
        std::cerr << "jobrun: cannot create " << options.output << ": " << std::strerror(errno) << "\n";
        return 3;
    }
    File log(options.log, "wb");
    if (!options.log.empty() && log.get() == nullptr) {
        std::cerr << "jobrun: cannot create " << options.log << ": " << std::strerror(errno) << "\n";
        return 3;
    }

    try {
        jobrun::RunJob(script, source, stream.get(), log.get());
    } catch (const jobrun::JobFailed &error) {
        std::cerr << "jobrun: " << error.what() << "\n";
        return 1;
    } catch (const jobrun::OutputError &error) {
        std::cerr << "jobrun: " << error.what() << "\n";
        return 3;
    }
    if (!stream.Close()) {
        std::cerr << "jobrun: cannot write " << options.output << "\n";
        return 3;
    }
    if (!options.log.empty() && !log.Close()) {
        std::cerr << "jobrun: cannot write " << options.log << "\n";
        return 3;
    }
    return 0;
}
