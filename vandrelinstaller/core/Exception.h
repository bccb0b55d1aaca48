#pragma once

#include <exception>
#include <string>

namespace vandrel_installer {

// The installer's own failure (it links none of the shared libraries).
class Exception : public std::exception {
public:
    explicit Exception(const std::string& text);
    ~Exception() override;

    // The description; the pointer stays valid as long as the exception, until the next call.
    const char* what() const noexcept override;
    virtual std::string description() const;

protected:
    std::string message;

private:
    mutable std::string whatText;
};

} // namespace vandrel_installer
