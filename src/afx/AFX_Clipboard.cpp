/*
 * Holds plain text in a zero-filled, heap-allocated copy and hands it to the Qt application
 * clipboard as UTF-8 when the writer is destroyed. OClipText_t copies the string with its
 * terminator, and OClipboard_t keeps only the latest text from SetText; each call frees the
 * previous copy.
 */
#include "afx/AFX_Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>

#include "glo/GLO_Exception.h"
#include "pal/PAL_Error.h"
#include "win/WIN_Exception.h"

namespace afx {

OClipData_t::OClipData_t(std::size_t size)
    : data_(static_cast<char*>(std::calloc(size == 0 ? 1 : size, 1))), size_(size) {
    if (data_ == nullptr) {
        throw win::Error_t(__FILE__, 42, pal::ERROR_NOT_ENOUGH_MEMORY);
    }
}

OClipData_t::~OClipData_t() {
    std::free(data_);
}

OClipText_t::OClipText_t(const std::string& text) : OClipData_t(text.size() + 1) {
    glo::Check(Data() != nullptr, __FILE__, 304);
    std::memcpy(Data(), text.c_str(), text.size() + 1);
}

OClipboard_t::OClipboard_t() = default;

OClipboard_t::~OClipboard_t() {
    try {
        // Nothing is published when SetText was never called or no clipboard exists.
        if (text_ && QGuiApplication::clipboard() != nullptr) {
            QGuiApplication::clipboard()->setText(QString::fromUtf8(text_->Data()));
        }
    } catch (...) {  // a destructor never throws
    }
}

void OClipboard_t::SetText(const std::string& text) {
    text_ = std::make_unique<OClipText_t>(text);
}

}  // namespace afx
