// An output stream that hands whole lines, each with a prefix, to a stream shared with others:
// how every receiver of a bench says what it does on the one standard output.
#pragma once
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>

namespace qx::emu {

// Text written reaches out at each flush (std::endl), as whole lines "PREFIXline"; a line not
// yet ended waits for its end. Locking: the shared mutex is taken for each flush, so the
// lines of several such streams never mix. Threads: one writer at a time for each stream.
class PrefixedLines : public std::ostream {
  public:
    PrefixedLines(std::ostream* out, std::mutex* shared, std::string prefix)
        : std::ostream(&buffer_), buffer_(out, shared, std::move(prefix)) {}

  private:
    class Buffer : public std::stringbuf {
      public:
        Buffer(std::ostream* out, std::mutex* shared, std::string prefix)
            : std::stringbuf(std::ios::out | std::ios::ate),
              out_(*out),
              shared_(*shared),
              prefix_(std::move(prefix)) {}

      protected:
        int sync() override;

      private:
        std::ostream& out_;
        std::mutex& shared_;
        const std::string prefix_;
    };

    Buffer buffer_;
};

}  // namespace qx::emu
