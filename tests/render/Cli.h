#pragma once

// Running corvel-render as a user does: a child process with its own
// standard output and error, an exit code, and signals when wanted.

#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace clitest
{
    struct Result
    {
        int exitCode = -1; // 128 + the signal for a process a signal ended
        juce::String out, err;

        juce::String all() const { return out + err; }
    };

    /** corvel-render's command line, as a process is given it. */
    struct CommandLine
    {
        explicit CommandLine (const juce::StringArray& arguments)
        {
            words.push_back (CORVEL_RENDER_PATH);
            for (const auto& a : arguments)
                words.push_back (a.toStdString());
            for (auto& w : words)
                argv.push_back (w.data());
            argv.push_back (nullptr);
        }

        std::vector<std::string> words;
        std::vector<char*> argv;
    };

    /** Where a process's standard output goes. */
    enum class Output
    {
        captured,   // a file the test reads back
        fullDisk,   // /dev/full: every write fails with "no space"
        closedPipe, // a pipe nobody reads, as in `corvel-render ... | head -0`
        closed,     // no standard output at all, as in `corvel-render ... >&-`
    };

    /** A corvel-render process, its output gathered into files. */
    class Run
    {
    public:
        Run (const juce::StringArray& arguments, const juce::File& workingFolder = juce::File::getCurrentWorkingDirectory(),
             Output output = Output::captured)
        {
            CommandLine command (arguments);
            int pipeEnds[2] = { -1, -1 };
            posix_spawn_file_actions_t files;
            posix_spawn_file_actions_init (&files);
            posix_spawn_file_actions_addopen (&files, 0, "/dev/null", O_RDONLY, 0);
            if (output == Output::fullDisk)
                posix_spawn_file_actions_addopen (&files, 1, "/dev/full", O_WRONLY, 0);
            else if (output == Output::closed)
                posix_spawn_file_actions_addclose (&files, 1);
            else if (output == Output::closedPipe && ::pipe (pipeEnds) == 0)
                posix_spawn_file_actions_adddup2 (&files, pipeEnds[1], 1);
            else
                posix_spawn_file_actions_addopen (&files, 1, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_addopen (&files, 2, errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_addchdir_np (&files, workingFolder.getFullPathName().toRawUTF8());
            if (pipeEnds[0] >= 0)
                ::close (pipeEnds[0]); // the reader is gone before the first write
            if (posix_spawn (&pid, command.argv[0], &files, nullptr, command.argv.data(), environ) != 0)
                pid = 0;
            posix_spawn_file_actions_destroy (&files);
            if (pipeEnds[1] >= 0)
                ::close (pipeEnds[1]);
        }

        ~Run()
        {
            if (pid > 0)
            {
                kill (pid, SIGKILL);
                waitpid (pid, nullptr, 0);
            }
            outFile.deleteFile();
            errFile.deleteFile();
        }

        void signal (int number) const
        {
            if (pid > 0)
                kill (pid, number);
        }

        Result wait (int timeoutMs = 120000)
        {
            Result r;
            int status = 0;
            for (int waited = 0; pid > 0; waited += 5)
            {
                if (waitpid (pid, &status, WNOHANG) == pid)
                {
                    pid = 0;
                    r.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                    break;
                }
                if (waited > timeoutMs)
                {
                    kill (pid, SIGKILL);
                    waitpid (pid, nullptr, 0);
                    pid = 0;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
            r.out = outFile.loadFileAsString();
            r.err = errFile.loadFileAsString();
            return r;
        }

    private:
        pid_t pid = 0;
        juce::File outFile{ juce::File::createTempFile ("out") }, errFile{ juce::File::createTempFile ("err") };
    };

    inline Result run (const juce::StringArray& arguments, const juce::File& workingFolder = juce::File::getCurrentWorkingDirectory())
    {
        return Run (arguments, workingFolder).wait();
    }
} // namespace clitest
