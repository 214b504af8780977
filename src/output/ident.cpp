// Identification strings carried in the library's read-only data. Nothing
// reads them; they let a person (or a tool) tell which build a driver loaded.
namespace inkband {

[[gnu::used]] extern const char kOutputIdent[] = "HALCYONS_QXOUTPUT_1,01,01,001";
[[gnu::used]] extern const char kVsIdent[] = "HALCYONS_QXVS_1,50,01,001";
[[gnu::used]] extern const char kParmIdent[] = "HALCYONS_QXPARM_2,80,01,003";

}  // namespace inkband
