#pragma once

#include <exception>
#include <string>

#include "vorn/core/Exception.h"
#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"

// A value of VandrelService.xml that is missing or wrong. Its text says where, as a path of elements
// from Service down ("Service/Emulator/FunctionGroup[Control]/ProtocolMapping/Range@Min"), then the
// cause, so that the one who edits the file finds the place.
class ConfigValueException : public vorn::Exception {
public:
    ConfigValueException(std::string place, std::string reason);
    ~ConfigValueException() override;

    const std::string& getWhere() const { return where; }
    const std::string& getCause() const { return cause; }

    // Runs read; what it throws leaves as this exception, its place put below where.
    template <class Read> static void within(const std::string& where, Read read) {
        try {
            read();
        } catch (const ConfigValueException& e) {
            throw ConfigValueException(where + "/" + e.getWhere(), e.getCause());
        } catch (const std::exception& e) {
            throw ConfigValueException(where, e.what());
        }
    }

    // The element lacks the attribute: the library's text naming it.
    static ConfigValueException attributeMissing(const std::string& element, const std::string& attribute);

    // A number that is given must not be empty: the converter would read it as 0. Throws the
    // converter's exception for type.
    static void refuseEmpty(const std::string& text, const char* type);
    // The child's text when the element has it, for refuseEmpty.
    static void refuseEmptyChild(vorn::Pointer<vorn::XmlElement> element, const std::string& child,
                                 const char* type);

private:
    std::string where;
    std::string cause;
};
