// quenstral-flash run as a process by the tests: with its output on pipes or on a terminal,
// line by line while it runs, and signals sent to it.
#pragma once
#include <string>
#include <vector>

namespace qx::test::flashtool {

struct ToolRun {
    int exitCode = -1;  // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// A running program: stdin from /dev/null, stdout on a pipe, stderr into errPath.
class ToolProcess {
  public:
    ToolProcess(const std::string& program, const std::vector<std::string>& args,
                std::string errPath);
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // The next line of stdout, without its line end; false at the end of the output.
    bool ReadLine(std::string* line);
    void Signal(int signal);
    // Reads the rest of stdout and waits for the exit. The lines read before are in out too.
    ToolRun Finish();

  private:
    int pid_ = -1;
    int out_ = -1;
    std::string errPath_;
    std::string buffer_;  // read and not yet returned by ReadLine
    std::string all_;     // everything read from stdout
};

// Runs the program to its end with output on pipes.
ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                const std::string& errPath);

// Something typed on the terminal once the program has shown a text.
struct Keys {
    std::string after;
    std::string typed;  // "\003" is Ctrl-C, which the terminal turns into SIGINT
};

// Runs the program to its end on a terminal of the given width (stdout, stderr and stdin on
// it), typing each of keys in turn once its text has shown; out holds everything shown.
ToolRun RunOnTerminal(const std::string& program, const std::vector<std::string>& args, int columns,
                      const std::vector<Keys>& keys = {});

// Runs the program with stdout and stdin on a terminal and stderr into errPath, and hangs the
// terminal up (its far end closes, as when a terminal window or an SSH session goes away) once
// `after` has shown; out holds what was shown before.
ToolRun RunOnTerminalAndHangUp(const std::string& program, const std::vector<std::string>& args,
                               const std::string& after, const std::string& errPath);

}  // namespace qx::test::flashtool
