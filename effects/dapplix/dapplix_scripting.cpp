// Dapplix's scripting keys and enumerations. The readers and writers of
// both encodings are in dapplix_settings.cpp.
#include <iterator>

#include "Filter/driver/scripting_enums.h"
#include "effects/dapplix/dapplix_words.h"
#include "effects/dapplix/guts_DapplixFilter.h"

using namespace dapplix;

// '0001' … '0031', 'GLUE', '0033', '0034', 'SYky', '0036', ended by 0.
const OSType array[] = {FourCC("0001"),
                        FourCC("0002"),
                        FourCC("0003"),
                        FourCC("0004"),
                        FourCC("0005"),
                        FourCC("0006"),
                        FourCC("0007"),
                        FourCC("0008"),
                        FourCC("0009"),
                        FourCC("0010"),
                        FourCC("0011"),
                        FourCC("0012"),
                        FourCC("0013"),
                        FourCC("0014"),
                        FourCC("0015"),
                        FourCC("0016"),
                        FourCC("0017"),
                        FourCC("0018"),
                        FourCC("0019"),
                        FourCC("0020"),
                        FourCC("0021"),
                        FourCC("0022"),
                        FourCC("0023"),
                        FourCC("0024"),
                        FourCC("0025"),
                        FourCC("0026"),
                        FourCC("0027"),
                        FourCC("0028"),
                        FourCC("0029"),
                        FourCC("0030"),
                        FourCC("0031"),
                        FourCC("GLUE"),
                        FourCC("0033"),
                        FourCC("0034"),
                        FourCC("SYky"),
                        FourCC("0036"),
                        0};

namespace {

// The three enumerations that both converters below search: glue, symmetry, and 'IQty' with prefix
// "IQ", count 3 and the flag true. An enumeration type added here becomes known to both directions
// at once.
constexpr ScriptEnumeration kEnums[] = {
    kGlueEnumeration,
    kSymmetryEnumeration,
    {FourCC("IQty"), "IQ", 3, true},
};

}  // namespace

// Turns a scripted enumeration value of the given type into its number, written through number, by
// searching kEnums. The Boolean result is whatever ScriptEnumToNumber returns.
Boolean vek_EnumToValue(OSType type, OSType value, int32_t* number) {
    // std::size supplies the count of 3 at compile time, so the table and the length passed with
    // it cannot drift apart.
    return ScriptEnumToNumber(kEnums, std::size(kEnums), type, value, number);
}

// The reverse direction: takes the number of an enumeration of the given type and writes its
// OSType value through value, from the same table.
void vek_ValueToEnum(int32_t number, OSType type, OSType* value) {
    ScriptNumberToEnum(kEnums, std::size(kEnums), number, type, value);
}
