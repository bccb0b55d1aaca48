#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace vorn {

// Root of every exception of the library. The message is a catalogue text in the language of the
// moment the exception was made; subclasses append their details in getMessage().
class Exception : public std::exception {
public:
    Exception();
    Exception(std::string message);
    ~Exception() override;

    // Never throws; the text stays valid until the next what() on this exception or its destruction.
    const char* what() const noexcept override;
    virtual std::string getMessage() const;

private:
    std::string message;
    mutable std::string whatText;
};

class IndexOutOfBoundsException : public Exception {
public:
    // value: the offending index; limit: the nearest allowed index; tooHigh: value lay above the range.
    IndexOutOfBoundsException(int32_t value, int32_t limit, bool tooHigh);
    ~IndexOutOfBoundsException() override;

    std::string getMessage() const override;

    int32_t getValue() const { return value; }
    int32_t getLimit() const { return limit; }
    bool isTooHigh() const { return tooHigh; }

private:
    int32_t value;
    int32_t limit;
    bool tooHigh;
};

class ClassCastException : public Exception {
public:
    ClassCastException();
    ~ClassCastException() override;
};

class NullPointerException : public Exception {
public:
    NullPointerException();
    ~NullPointerException() override;
};

// An error of the operating system, carrying its code (errno) and, in getMessage(), the system's text
// for it in the language of the library catalogue.
class NativeException : public Exception {
public:
    // The forms without a code take the calling thread's last error before doing anything else.
    NativeException();
    NativeException(uint32_t code);
    NativeException(std::string message);
    NativeException(std::string message, uint32_t code);
    ~NativeException() override;

    std::string getMessage() const override;

    uint32_t getErrorCode() const { return errorCode; }
    // The language identifier that matches the library catalogue's global instance (English without one).
    uint32_t getLanguageId() const;

private:
    uint32_t errorCode;
};

// An error of the network layer. Its system text follows the user's default language.
class NetException : public Exception {
public:
    // Takes the calling thread's last error before doing anything else.
    NetException();
    // startup true: the network layer could not be started, no error code.
    explicit NetException(bool startup);
    // errorCode: the errno value captured at the failing call.
    explicit NetException(int32_t errorCode);
    ~NetException() override;

    // A failure of the name resolver; eaiCode is the resolver's own code and selects its own text.
    static NetException resolverError(int32_t eaiCode);

    std::string getMessage() const override;

    int32_t getErrorCode() const { return errorCode; }

private:
    NetException(int32_t errorCode, bool startup, bool resolver);

    int32_t errorCode;
    bool startup;
    bool resolver;
};

} // namespace vorn
