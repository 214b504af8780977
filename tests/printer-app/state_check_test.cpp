// What a start keeps of a damaged state file (state_check.h).
#include "state_check.h"

#include <gtest/gtest.h>

#include <string>

namespace printerapp {
namespace {

// Stands for the drivers the application has; a printer with any other driver is dropped.
bool Ours(std::string_view driver) { return driver == "inkband" || driver == "inkband_photo"; }

// System settings before any printer; "Contact" with no value is still a setting and is kept.
const std::string kSystem = "DNSSDName inkband\nContact\nNextPrinterID 3\n";
const std::string kPrinterA =
    "<Printer driver=\"inkband\" id=\"1\" name=\"a\" uri=\"file:///srv/out\">\n"
    "DNSSDName a\nprint-quality-default normal\n"
    "Job completed=\"1\" id=\"1\" name=\"x\" state=\"9\" username=\"u\"\n</Printer>\n";
const std::string kPrinterB =
    "<Printer driver=\"inkband_photo\" id=\"2\" name=\"b\" uri=\"socket://10.0.0.9\">\n"
    "DNSSDName b\n</Printer>\n";
// The file as PAPPL writes it, which CheckState must keep unchanged.
const std::string kGood = kSystem + kPrinterA + kPrinterB;

TEST(StateCheck, KeepsAFileAsPapplWritesIt) {
    // dropped holds one reason for each part that was removed.
    const CheckedState checked = CheckState(kGood, Ours);
    EXPECT_EQ(checked.kept, kGood);
    EXPECT_TRUE(checked.dropped.empty());
}

// Each damage: the file, what must be kept, and a word of the reason given.
struct Damage {
    const char *name;
    std::string text;
    std::string kept;
    const char *why;
};

class StateCheckDamage : public testing::TestWithParam<Damage> {};

TEST_P(StateCheckDamage, DropsWhatDoesNotFitAndKeepsTheRest) {
    const Damage &d = GetParam();
    const CheckedState checked = CheckState(d.text, Ours);
    EXPECT_EQ(checked.kept, d.kept);
    // A damaged file must report at least one reason; the reasons are joined and searched for the
    // expected word.
    ASSERT_FALSE(checked.dropped.empty());
    std::string all;
    for (const std::string &why : checked.dropped) all += why + "\n";
    EXPECT_NE(all.find(d.why), std::string::npos) << all;
}

// The last 8 bytes removed fall inside B's closing "</Printer>\n", which is 11 bytes long.
const std::string kCutInB = kGood.substr(0, kGood.size() - 8);  // inside "</Printer>"

// CutInsideAPrinter ends 90 bytes into printer a, so only the system lines survive. NoEnd removes
// a's 11-byte closing line, so a is dropped but b is kept. LongLine's value alone is kMaxStateLine
// long.
INSTANTIATE_TEST_SUITE_P(
    Files, StateCheckDamage,
    testing::Values(
        Damage{"CutInsideAPrinter", kGood.substr(0, kSystem.size() + 90), kSystem, "cut short"},
        Damage{"CutInsideTheLastEnd", kCutInB, kSystem + kPrinterA, "cut short"},
        Damage{"NoEnd", kSystem + kPrinterA.substr(0, kPrinterA.size() - 11) + kPrinterB,
               kSystem + kPrinterB, "never ends"},
        Damage{"NotText", kSystem + "Contact \x01\xff\n" + kPrinterA, kSystem + kPrinterA, "not text"},
        Damage{"NotASetting", kSystem + "=== garbage ===\n" + kPrinterA, kSystem + kPrinterA,
               "not a setting"},
        Damage{"UnknownDriver", kSystem + kPrinterA + "<Printer driver=\"other\" id=\"2\" name=\"b\" uri=\"x\">\nDNSSDName b\n</Printer>\n",
               kSystem + kPrinterA, "does not have"},
        Damage{"SameName", kSystem + kPrinterA + "<Printer driver=\"inkband\" id=\"5\" name=\"a\" uri=\"x\">\n</Printer>\n",
               kSystem + kPrinterA, "another printer has"},
        Damage{"BadId", kSystem + "<Printer driver=\"inkband\" id=\"-1\" name=\"c\" uri=\"x\">\n</Printer>\n" + kPrinterB,
               kSystem + kPrinterB, "valid id"},
        Damage{"JobOutside", "Job id=\"1\" state=\"3\"\n" + kGood, kGood, "outside any printer"},
        Damage{"StrayEnd", "</Printer>\n" + kGood, kGood, "never began"},
        Damage{"LongLine", kSystem + "Contact " + std::string(kMaxStateLine, 'x') + "\n" + kPrinterA,
               kSystem + kPrinterA, "longer than"}),
    [](const testing::TestParamInfo<Damage> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace printerapp
