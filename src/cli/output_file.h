// What furlox writes its output through: a buffer in front of a file descriptor that keeps the
// error of the first write that failed, so that the end of the run can say why the output is
// not whole.
#pragma once

#include <streambuf>

namespace furlox {

class OutputFile : public std::streambuf {
  public:
    explicit OutputFile(int fd);
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The errno of the write that failed; 0 while every write went through.
    int Error() const { return error_; }

  protected:
    int_type overflow(int_type ch) override;
    int sync() override;

  private:
    // Writes what the buffer holds; false once a write has failed.
    bool Drain();

    int fd_;
    int error_ = 0;
    char buffer_[1 << 16];
};

}  // namespace furlox
