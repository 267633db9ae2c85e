// The usbfs requests the emulated receiver answers from its description alone (capabilities,
// the kernel driver libusb detaches and re-attaches), and access to an ioctl's argument.
#pragma once
#include <umockdev.h>

#include <cstddef>

namespace qx::test::usbmock {

// What the ioctl's argument points to, copied from the client; changes made through Get go
// back to the client when the ioctl completes.
class PointedArg {
  public:
    PointedArg(UMockdevIoctlClient* client, size_t size);
    ~PointedArg();
    PointedArg(const PointedArg&) = delete;
    PointedArg& operator=(const PointedArg&) = delete;

    // Null when the client's memory could not be read.
    template <typename T>
    T* Get() const {
        return data_ != nullptr ? reinterpret_cast<T*>(data_->data) : nullptr;
    }
    UMockdevIoctlData* Data() const { return data_; }

  private:
    UMockdevIoctlData* data_ = nullptr;
};

// Completes the ioctl: 0, or -1 with error.
void Finish(UMockdevIoctlClient* client, int error);

// Answers request when it is one of the description's; false for any other request.
bool AnswerFromDescription(UMockdevIoctlClient* client, unsigned long request);

}  // namespace qx::test::usbmock
