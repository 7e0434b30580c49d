// A clipboard writer for plain text: the text is published when the writer
// dies and stays available while the program runs. User-interface thread
// only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "glo/GLO_NonCopyable.h"

namespace afx {

// Zeroed memory of a given size; an allocation failure throws win::Error_t.
class OClipData_t {
public:
    explicit OClipData_t(std::size_t size);
    virtual ~OClipData_t();
    OClipData_t(const OClipData_t&) = delete;
    OClipData_t& operator=(const OClipData_t&) = delete;

    char* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    char* data_;
    std::size_t size_;
};

// The text with its terminator.
class OClipText_t : public OClipData_t {
public:
    explicit OClipText_t(const std::string& text);
};

class OClipboard_t : public glo::NonCopyable_t {
public:
    OClipboard_t();
    // Publishes the text as plain text (CF_TEXT); failures are swallowed.
    ~OClipboard_t();

    void SetText(const std::string& text);

private:
    std::unique_ptr<OClipText_t> text_;
};

}  // namespace afx
