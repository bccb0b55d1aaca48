#pragma once

#include <QLineEdit>
#include <cstdint>
#include <string>

#include "vorn/Logger.h"

// A line edit for a 32-bit identifier typed as eight hexadecimal digits in four pairs, most significant
// byte first ("12-34-AB-CD"). The identifier lives in the text; users act on it only while it is
// complete.
class IdLineEdit : public QLineEdit {
public:
    explicit IdLineEdit(QWidget* parent = nullptr);
    ~IdLineEdit() override;

    // All eight digits are filled.
    bool isComplete() const;
    // The digits present, read as one hexadecimal number; 0 without any.
    uint32_t getValue() const;
    void setValue(uint32_t value);

    // The digits of the text without the separators, read as hexadecimal; 0 without any.
    static uint32_t toValue(std::string text);
    // "00-00-12-AB" for 4779.
    static std::string toText(uint32_t value);

private:
    static vorn::Logger logger;
};
