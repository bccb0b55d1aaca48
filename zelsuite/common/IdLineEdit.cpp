#include "zelsuite/common/IdLineEdit.h"

#include <algorithm>

#include "vorn/DataConverter.h"
#include "zelsuite/common/QtText.h"

vorn::Logger IdLineEdit::logger = vorn::Logger::getInstance(vorn::Logger::OFF, "IdLineEdit");

namespace {

// Eight digits and their three separators.
constexpr int completeLength = 11;

} // namespace

IdLineEdit::IdLineEdit(QWidget* parent) : QLineEdit(parent) {
    setInputMask(QStringLiteral(">HH-HH-HH-HH;#"));
}

IdLineEdit::~IdLineEdit() = default;

bool IdLineEdit::isComplete() const {
    // text() leaves the blanks of the mask out and keeps the separators.
    return text().length() == completeLength;
}

uint32_t IdLineEdit::getValue() const {
    return toValue(toLatin1(text()));
}

void IdLineEdit::setValue(uint32_t value) {
    setText(toQString(toText(value)));
}

uint32_t IdLineEdit::toValue(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    if (text.empty()) {
        return 0;
    }
    return vorn::DataConverter::toUnsignedLong("h" + text);
}

std::string IdLineEdit::toText(uint32_t value) {
    std::string digits = vorn::DataConverter::toStr(value, true);
    digits = vorn::DataConverter::padLeft(digits.substr(1), '0', 8);
    return digits.substr(0, 2) + "-" + digits.substr(2, 2) + "-" + digits.substr(4, 2) + "-" +
           digits.substr(6, 2);
}
