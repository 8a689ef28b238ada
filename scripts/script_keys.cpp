// Prints the product's scripting keys, one a line, tab-separated, from the
// table its plug-in reads and records with (ProductScriptKeys):
//
//     key  kind  enumType  min  max  factory  item  box  name  codes
//
// kind is integer, boolean or enumerated; min > max means no control bounds
// the word; an enumerated key's factory is its code and codes lists every
// code from the first value on. Built once per product, linked with its
// sources; scripts/readme_tables turns the lines into the README's tables.
#include <cstdio>
#include <string>

#include "Filter/driver/script_keys.h"

int main() {
    for (const ScriptKey& k : ProductScriptKeys()) {
        const char* kind = k.kind == ScriptKeyKind::kInteger   ? "integer"
                           : k.kind == ScriptKeyKind::kBoolean ? "boolean"
                                                               : "enumerated";
        std::string factory = std::to_string(k.factory), codes, type = "-";
        if (k.kind == ScriptKeyKind::kEnumerated && k.enumeration) {
            type = FourCCText(k.enumeration->type);
            factory = FourCCText(ScriptEnumCode(*k.enumeration, k.factory));
            for (int32_t n = 1; n <= k.enumeration->count; ++n)
                codes += (n > 1 ? "," : "") + FourCCText(ScriptEnumCode(*k.enumeration, n));
        }
        std::printf("%s\t%s\t%s\t%d\t%d\t%s\t%d\t%d\t%s\t%s\n", FourCCText(k.key).c_str(), kind, type.c_str(),
                    int(k.min), int(k.max), factory.c_str(), int(k.item), int(k.box), k.name, codes.c_str());
    }
    return 0;
}
