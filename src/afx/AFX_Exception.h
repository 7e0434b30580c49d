// Exceptions of the class-library layer.
#pragma once

#include <string>

#include "glo/GLO_Exception.h"

namespace afx {

// A control member could not be bound: the control is missing.
class BadControlInitialization_t : public glo::Exception_t {
public:
    BadControlInitialization_t(const char* file, unsigned line, std::string text)
        : glo::Exception_t(file, line, std::move(text), {}) {}
};

// A dialog template is missing, is no valid form or names another dialog.
class BadDialogTemplate_t : public glo::Exception_t {
public:
    BadDialogTemplate_t(const char* file, unsigned line, std::string text)
        : glo::Exception_t(file, line, std::move(text), {}) {}
};

// A data exchange failed; the user has been told and the dialog stays open.
class UserException_t : public glo::Exception_t {
public:
    UserException_t(const char* file, unsigned line) : glo::Exception_t(file, line, {}, {}) {}
};

}  // namespace afx
