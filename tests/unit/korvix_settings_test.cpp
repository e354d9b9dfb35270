// The settings file and the previews as the window's load reads them: real files in a folder of
// their own, decoded on the headless backend's code page.
#include <iconv.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "korvix/window/settings.h"
#include "korvix_fixture.h"

namespace fs = std::filesystem;
using korvix::CutLines;
using korvix::ReadBoolean;

namespace {

// UTF-8 text re-encoded for a code page, as a Chinese Windows' Notepad saves it.
std::string Encode(const std::string& utf8, const char* codepage) {
    iconv_t cd = iconv_open(codepage, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no iconv for " + std::string(codepage));
    std::string out(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inleft = utf8.size(), outleft = out.size();
    char* o = out.data();
    const size_t r = iconv(cd, &in, &inleft, &o, &outleft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) throw std::runtime_error("cannot encode in " + std::string(codepage));
    out.resize(out.size() - outleft);
    return out;
}

// The 39 lines of a typical file: keyword mode, labels on the ignored lines.
std::vector<std::string> TypicalLines() {
    std::vector<std::string> l(39);
    for (size_t i = 0; i < l.size(); ++i) l[i] = "说明" + std::to_string(i);
    l[3] = "True";
    for (size_t n : {5, 7, 9, 11, 13}) l[n] = "False";
    const char* rows[9] = {"立即购买", "提交订单", "进入活动", "下一步", "不启动按钮",
                           "不启动按钮", "不启动按钮", "不启动按钮", "提交"};
    for (size_t k = 0; k < 9; ++k) l[17 + 2 * k] = rows[k];
    l[36] = "2000";
    l[38] = "900";
    return l;
}

// A typical file with the lines after 38: a label line before each value, as the file's own lines.
std::vector<std::string> ExtendedLines(const std::string& browser, const std::string& ports) {
    auto l = TypicalLines();
    l.push_back("浏览器(IE/Edge/Chrome)：");
    l.push_back(browser);
    l.push_back("Chrome/Edge调试端口：");
    l.push_back(ports);
    return l;
}

std::string Join(const std::vector<std::string>& lines, const std::string& sep = "\r\n") {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? sep : "") + lines[i];
    return out;
}

std::vector<std::string> With(std::vector<std::string> l, std::map<size_t, std::string> changes) {
    for (auto& [n, text] : changes) l[n] = text;
    return l;
}

// The window's controls that a settings file can change, with their design defaults.
const std::map<std::string, std::string> kDesignTexts = {
    {"Combo1", "Util.showBox('phone');"}, {"Combo2", "不启动按钮"}, {"Combo3", "不启动按钮"},
    {"Combo4", "不启动按钮"}, {"Combo5", "不启动按钮"}, {"Combo6", "不启动按钮"},
    {"Combo7", "不启动按钮"}, {"Combo8", "不启动按钮"}, {"Combo9", "不启动按钮"},
    {"Text4", "2000"}, {"Text5", "900"}, {"Combo10", "IE"}, {"Command2", "启动IE"}, {"Text6", ""},
};
// A file of 39 lines leaves the browser choice and the extra ports as designed.
const std::map<std::string, std::string> kTypicalTexts = {
    {"Combo1", "立即购买"}, {"Combo2", "提交订单"}, {"Combo3", "进入活动"}, {"Combo4", "下一步"},
    {"Combo5", "不启动按钮"}, {"Combo6", "不启动按钮"}, {"Combo7", "不启动按钮"}, {"Combo8", "不启动按钮"},
    {"Combo9", "提交"}, {"Text4", "2000"}, {"Text5", "900"}, {"Combo10", "IE"}, {"Command2", "启动IE"}, {"Text6", ""},
};

std::map<std::string, std::string> Texts(std::map<std::string, std::string> base,
                                         std::map<std::string, std::string> changes) {
    for (auto& [k, v] : changes) base[k] = v;
    return base;
}

struct SettingsCase {
    const char* name;
    std::function<std::string()> bytes;  // the file, as it lies on disk
    const char* selected;                 // the option selected after the load; "" for none
    std::map<std::string, std::string> texts;
    int option5_clicks = 0;
};

const SettingsCase kCases[] = {
    {"KeywordOnly", [] { return Encode(Join(TypicalLines()), "CP936"); }, "Option1", kTypicalTexts},
    {"KeywordAndMixedGiveMixed", [] { return Encode(Join(With(TypicalLines(), {{13, "True"}})), "CP936"); },
     "Option6", kTypicalTexts},
    {"PictureSearchLineRaisesNoticeAndSelects",
     [] { return Encode(Join(With(TypicalLines(), {{3, "False"}, {11, "True"}})), "CP936"); }, "Option5",
     kTypicalTexts, 1},
    {"AllFalseSelectsNothing", [] { return Encode(Join(With(TypicalLines(), {{3, "False"}})), "CP936"); }, "",
     kTypicalTexts},
    // Lines 5 and 7 hold the image mode before the ID-element mode; the later line wins.
    {"IdLineWinsOverImageLine",
     [] { return Encode(Join(With(TypicalLines(), {{3, "False"}, {5, "True"}, {7, "True"}})), "CP936"); },
     "Option2", kTypicalTexts},
    {"ImageLineAlone", [] { return Encode(Join(With(TypicalLines(), {{3, "0"}, {5, "-1"}})), "CP936"); }, "Option3",
     kTypicalTexts},
    {"JsLineAnyCaseAndNumbers",
     [] { return Encode(Join(With(TypicalLines(), {{3, "fALSE"}, {5, "0.0"}, {9, " TRUE\t"}, {13, "0"}})), "CP936"); },
     "Option4", kTypicalTexts},
    {"Speeds", [] { return Encode(Join(With(TypicalLines(), {{36, "3000"}, {38, "500"}})), "CP936"); }, "Option1",
     Texts(kTypicalTexts, {{"Text4", "3000"}, {"Text5", "500"}})},
    {"TextsTakenExactlyAsWritten",
     [] {
         return Encode(Join(With(TypicalLines(), {{17, "  抢 购 "}, {19, "buy now\t"}, {21, ""}, {36, " 15 00"}})),
                       "CP936");
     },
     "Option1", Texts(kTypicalTexts, {{"Combo1", "  抢 购 "}, {"Combo2", "buy now\t"}, {"Combo3", ""}, {"Text4", " 15 00"}})},
    {"LinesAfter38AreIgnored",
     [] {
         auto l = TypicalLines();
         l.push_back("True");
         l.push_back("随便写");
         return Encode(Join(l), "CP936");
     },
     "Option1", kTypicalTexts},
    // Cut at CR LF only: a file saved with LF alone is one single line, and nothing is read.
    {"LineFeedOnlyFileIsOneLine", [] { return Encode(Join(TypicalLines(), "\n"), "CP936"); }, "", kDesignTexts},
    // The lines that are there count; the controls of the missing ones keep their defaults.
    {"ShortFileKeepsDefaultsOfMissingLines",
     [] {
         auto l = TypicalLines();
         l.resize(22);  // lines 0..21: modes, Combo1..Combo3
         return Encode(Join(l), "CP936");
     },
     "Option1",
     Texts(kDesignTexts, {{"Combo1", "立即购买"}, {"Combo2", "提交订单"}, {"Combo3", "进入活动"}})},
    {"EmptyFile", [] { return std::string(); }, "", kDesignTexts},
    // A mode line that is no boolean counts for nothing; the other mode lines still count.
    {"NoBooleanModeLineIsVoidedAlone",
     [] { return Encode(Join(With(TypicalLines(), {{13, "yes"}})), "CP936"); }, "Option1", kTypicalTexts},
    {"NoBooleanOnTheOnlyTrueLineSelectsNothing",
     [] { return Encode(Join(With(TypicalLines(), {{3, "yes"}})), "CP936"); }, "", kTypicalTexts},
    // The lines after 38: the browser Command2 starts (its caption follows) and the extra ports.
    {"BrowserAndPortsLines", [] { return Encode(Join(ExtendedLines("Chrome", "9222,9223")), "CP936"); }, "Option1",
     Texts(kTypicalTexts, {{"Combo10", "Chrome"}, {"Command2", "启动Chrome"}, {"Text6", "9222,9223"}})},
    {"BrowserLineAnyCaseWithBlanks", [] { return Encode(Join(ExtendedLines(" edge\t", "")), "CP936"); }, "Option1",
     Texts(kTypicalTexts, {{"Combo10", "Edge"}, {"Command2", "启动Edge"}})},
    {"BrowserLineIeByName", [] { return Encode(Join(ExtendedLines("ie", " 9222 ")), "CP936"); }, "Option1",
     Texts(kTypicalTexts, {{"Text6", " 9222 "}})},
    {"UnknownBrowserLineKeepsIe", [] { return Encode(Join(ExtendedLines("Firefox", "x")), "CP936"); }, "Option1",
     Texts(kTypicalTexts, {{"Text6", "x"}})},
    {"FileEndingAfterTheBrowserLine",
     [] {
         auto l = ExtendedLines("CHROME", "9222");
         l.resize(41);
         return Encode(Join(l), "CP936");
     },
     "Option1", Texts(kTypicalTexts, {{"Combo10", "Chrome"}, {"Command2", "启动Chrome"}})},
    // A 39-line file that ends in CR LF has an empty line 39, and nothing after it.
    {"TypicalFileEndingInCrLf", [] { return Encode(Join(TypicalLines()) + "\r\n", "CP936"); }, "Option1",
     kTypicalTexts},
    {"Utf8FileWithMark",
     [] { return "\xEF\xBB\xBF" + Join(With(TypicalLines(), {{19, "购买手机"}})); }, "Option1",
     Texts(kTypicalTexts, {{"Combo2", "购买手机"}})},
};

class SettingsLoad : public KorvixFixture, public ::testing::WithParamInterface<SettingsCase> {
protected:
    SettingsLoad() {
        std::string tmpl = (fs::temp_directory_path() / "korvix-settings-XXXXXX").string();
        folder_ = fs::path(mkdtemp(tmpl.data()));
        platform.program_folder = folder_.string() + "/";
        platform.ansi_codepage = "CP936";
    }
    ~SettingsLoad() override { fs::remove_all(folder_); }

    void WriteSettings(const std::string& bytes) {
        std::ofstream(folder_ / "配置.ini", std::ios::binary) << bytes;
    }
    fs::path folder_;
};

TEST_P(SettingsLoad, FillsTheWindow) {
    const SettingsCase& c = GetParam();
    WriteSettings(c.bytes());
    int option5_clicks = 0;
    std::string texts_at_notice;
    form.Option5.OnClick = [&] {
        ++option5_clicks;
        EXPECT_TRUE(form.Option5.Selected());
        texts_at_notice = form.Text5.Text() + "|" + form.Combo1.Text();
    };
    korvix::LoadForm(form);

    std::string selected;
    for (kit::OptionButton* o : form.Options())
        if (o->Selected()) selected += (selected.empty() ? "" : ",") + o->name();
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(option5_clicks, c.option5_clicks);
    if (c.option5_clicks > 0) {
        // The notice comes before the texts are filled in.
        EXPECT_EQ(texts_at_notice, "900|Util.showBox('phone');");
    }
    for (auto& [name, text] : c.texts) EXPECT_EQ(form.FindControl(name)->Text(), text) << name;
    // What the file does not cover keeps its design state.
    EXPECT_EQ(form.Check3.Value(), 1);
    EXPECT_EQ(form.Check4.Value(), 0);
    EXPECT_EQ(form.Check6.Value(), 0);
    EXPECT_EQ(form.Check9.Value(), 1);
    EXPECT_EQ(form.Text3.Text(), korvix::kDefaultStartPage);
    EXPECT_EQ(form.Title(), korvix::kDesignTitle);
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsLoad, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same Chinese row texts through each code page's bytes: only the system's code page (or the
// UTF-8 mark) reads them right.
TEST_F(SettingsLoad, ChineseTextsFollowTheSystemCodePage) {
    const auto lines = With(TypicalLines(), {{17, "立刻购买"}, {33, "重新连接"}});
    WriteSettings(Encode(Join(lines), "CP936"));
    korvix::LoadForm(form);
    EXPECT_EQ(form.Combo1.Text(), "立刻购买");
    EXPECT_EQ(form.Combo9.Text(), "重新连接");

    // The same bytes on a Western system are read (wrongly, but without harm) as code page 1252.
    kit::HeadlessPlatform western;
    western.ansi_codepage = "CP1252";
    western.program_folder = platform.program_folder;
    kit::HeadlessUi western_ui{western};
    korvix::Form1 other{western, western_ui};
    korvix::LoadSettings(other);
    EXPECT_NE(other.Combo1.Text(), "立刻购买");
    EXPECT_TRUE(other.Option1.Selected());

    // UTF-8 without the mark is taken for the ANSI code page too: Notepad's mark is what tells.
    kit::HeadlessPlatform gbk;
    gbk.ansi_codepage = "CP936";
    gbk.program_folder = platform.program_folder;
    kit::HeadlessUi gbk_ui{gbk};
    korvix::Form1 third{gbk, gbk_ui};
    WriteSettings(Join(lines));
    korvix::LoadSettings(third);
    EXPECT_NE(third.Combo1.Text(), "立刻购买");
}

TEST_F(SettingsLoad, MissingFileKeepsEveryDefault) {
    korvix::LoadForm(form);
    for (auto& [name, text] : kDesignTexts) EXPECT_EQ(form.FindControl(name)->Text(), text) << name;
    for (kit::OptionButton* o : form.Options()) EXPECT_FALSE(o->Selected()) << o->name();
}

TEST_F(SettingsLoad, UnreadableFileKeepsEveryDefault) {
    fs::create_directory(folder_ / "配置.ini");  // a folder where the file should be
    korvix::LoadForm(form);
    for (auto& [name, text] : kDesignTexts) EXPECT_EQ(form.FindControl(name)->Text(), text) << name;
}

TEST_F(SettingsLoad, HugeFileIsNotRead) {
    WriteSettings(Encode(Join(With(TypicalLines(), {{38, "500"}})), "CP936"));
    fs::resize_file(folder_ / "配置.ini", korvix::kMaxSettingsBytes + 1);
    korvix::LoadForm(form);
    EXPECT_EQ(form.Text5.Text(), "900");
    EXPECT_FALSE(form.Option1.Selected());
}

TEST_F(SettingsLoad, PreviewsFromTheProgramFolderAndEmptyWhenMissing) {
    const std::string dir = platform.program_folder;
    std::vector<std::string> present = {dir + "vexoimg\\qg1.bmp", dir + "vexoimg\\qg3.bmp", dir + "vexoimg\\qg5.bmp"};
    kit::HeadlessPlatform p2;
    p2.program_folder = dir;
    kit::HeadlessUi ui2{p2};
    ui2.pictures = &present;
    korvix::Form1 f{p2, ui2};
    korvix::LoadSettings(f);
    EXPECT_TRUE(f.Picture1.HasPicture());
    EXPECT_FALSE(f.Picture2.HasPicture());
    EXPECT_TRUE(f.Picture3.HasPicture());
    EXPECT_FALSE(f.Picture4.HasPicture());
    EXPECT_TRUE(f.Picture5.HasPicture());
}

// The sample file shipped in the package: keyword mode, the speeds of the design.
TEST_F(SettingsLoad, PackagedSampleFile) {
    const fs::path sample = fs::path(__FILE__).parent_path().parent_path().parent_path() / "package" / "配置.ini";
    ASSERT_TRUE(fs::exists(sample)) << sample;
    fs::copy_file(sample, folder_ / "配置.ini");
    std::ifstream in(sample, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_FALSE(bytes.starts_with("\xEF\xBB\xBF"));
    EXPECT_GE(CutLines(bytes).size(), korvix::kSettingsLines);
    // CR LF line ends only.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), std::count(bytes.begin(), bytes.end(), '\r'));
    EXPECT_EQ(CutLines(bytes).size(), static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    korvix::LoadForm(form);
    EXPECT_TRUE(form.Option1.Selected());
    for (kit::OptionButton* o : form.Options()) EXPECT_EQ(o->Selected(), o == &form.Option1) << o->name();
    EXPECT_EQ(form.Text4.Text(), "2000");
    EXPECT_EQ(form.Text5.Text(), "900");
    EXPECT_EQ(form.Combo10.Text(), "IE");
    EXPECT_EQ(form.Command2.Text(), "启动IE");
    EXPECT_TRUE(korvix::DevToolsPorts(form).empty());
    const auto presets = form.Combo1.Items();
    for (int k = 1; k <= 9; ++k)
        EXPECT_NE(std::find(presets.begin(), presets.end(), form.Row(k).Text()), presets.end()) << form.Row(k).Text();
}

// ---- the pieces, on plain data

TEST(SettingsBrowserLine, NamesOneChoiceInAnyCase) {
    struct {
        const char* line;
        std::optional<size_t> choice;
    } cases[] = {
        {"IE", 0}, {"Edge", 1}, {"Chrome", 2}, {"chrome", 2}, {"EDGE", 1}, {" \tIe \t", 0},
        {"", std::nullopt}, {"Chromium", std::nullopt}, {"Chrome Edge", std::nullopt}, {"1", std::nullopt},
        {"谷歌", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(korvix::ReadBrowserChoice(c.line), c.choice) << c.line;
}

TEST(SettingsPorts, ValidLoopbackPortsInOrderOnceEach) {
    using Ports = std::vector<std::uint16_t>;
    struct {
        const char* text;
        Ports ports;
    } cases[] = {
        {"", {}},
        {"9222", {9222}},
        {"9222,9223", {9222, 9223}},
        {" 9222 , 9223 ;9224\t9225", {9222, 9223, 9224, 9225}},
        {"9222，9223", {9222, 9223}},  // the full-width comma of a Chinese keyboard
        {"1,65535", {1, 65535}},
        {"0,65536,99999,123456", {}},
        {"9223,9222,9223", {9223, 9222}},
        {"-9222,+9223,92.22,9a22,0x2406,9224", {9224}},
        {",,9222,,", {9222}},
        {"09222", {9222}},
        {"127.0.0.1:9222", {}},
    };
    for (auto& c : cases) EXPECT_EQ(korvix::ReadPortList(c.text), c.ports) << c.text;
}

TEST_F(SettingsLoad, DevToolsPortsReadText6Afresh) {
    WriteSettings(Encode(Join(ExtendedLines("IE", "9222, 70000, 9333")), "CP936"));
    korvix::LoadForm(form);
    EXPECT_EQ(korvix::DevToolsPorts(form), (std::vector<std::uint16_t>{9222, 9333}));
    form.Text6.SetText("");
    EXPECT_TRUE(korvix::DevToolsPorts(form).empty());
}

TEST(SettingsLines, CutAtCarriageReturnLineFeedOnly) {
    struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\r\n", {"a", ""}},
        {"\r\n\r\n", {"", "", ""}},
        {"a\nb\rc", {"a\nb\rc"}},
        {"a\r\r\nb\n\r\n", {"a\r", "b\n", ""}},
        {std::string("x\0y\r\nz", 6), {std::string("x\0y", 3), "z"}},
    };
    for (auto& c : cases) {
        std::vector<std::string> got;
        for (auto l : CutLines(c.text)) got.emplace_back(l);
        EXPECT_EQ(got, c.lines) << testing::PrintToString(c.text);
    }
}

TEST(SettingsLines, Booleans) {
    struct {
        const char* line;
        std::optional<bool> value;
    } cases[] = {
        {"True", true},   {"true", true},    {"TRUE", true},  {"tRuE", true},     {"False", false},
        {"FALSE", false}, {" True ", true},  {"\tfalse", false}, {"0", false},    {"1", true},
        {"-1", true},     {"+2", true},      {"000", false},  {"0.0", false},     {"-0", false},
        {"2.5", true},    {".5", true},      {"0.", false},   {"1e3", true},      {"0e5", false},
        {"99999999999999999999999", true},   {"", std::nullopt}, {"yes", std::nullopt}, {"Tru", std::nullopt},
        {"True1", std::nullopt}, {"1 0", std::nullopt}, {"-", std::nullopt}, {".", std::nullopt},
        {"1e", std::nullopt}, {"0x1", std::nullopt}, {"真", std::nullopt}, {"True\r", std::nullopt},
        {"１", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(ReadBoolean(c.line), c.value) << '"' << c.line << '"';
}

TEST(SettingsLines, DecodeByMarkOrAnsiCodePage) {
    std::vector<std::string> ansi_calls;
    auto ansi = [&](std::string_view b) {
        ansi_calls.emplace_back(b);
        return std::string("ansi:") + std::string(b);
    };
    EXPECT_EQ(korvix::DecodeSettingsBytes("\xEF\xBB\xBF" "配置", ansi), "配置");
    EXPECT_EQ(korvix::DecodeSettingsBytes("\xEF\xBB\xBF", ansi), "");
    EXPECT_TRUE(ansi_calls.empty());
    // Ill-formed UTF-8 after the mark: each bad byte one U+FFFD, the rest kept.
    EXPECT_EQ(korvix::DecodeSettingsBytes("\xEF\xBB\xBF" "a\xC0\xAF" "b\xE4\xB8" "\xED\xA0\x80" "\xF4\x90\x80\x80", ansi),
              "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD"
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_TRUE(ansi_calls.empty());
    // Only the whole mark counts.
    EXPECT_EQ(korvix::DecodeSettingsBytes("\xEF\xBB" "x", ansi), "ansi:\xEF\xBB" "x");
    EXPECT_EQ(korvix::DecodeSettingsBytes("", ansi), "ansi:");
    EXPECT_EQ(ansi_calls.size(), 2u);
}

TEST(SettingsLines, ValuesByLineNumber) {
    std::vector<std::string> l(39);
    for (size_t i = 0; i < l.size(); ++i) l[i] = "L" + std::to_string(i);
    for (size_t n : {3, 5, 7, 9, 11, 13}) l[n] = n == 7 ? "True" : "False";
    const korvix::SettingsValues v = korvix::ReadSettings(Join(l));
    EXPECT_EQ(v.line_count, 39u);
    EXPECT_EQ(v.modes, (std::array<std::optional<bool>, 6>{false, false, true, false, false, false}));
    for (size_t k = 0; k < 9; ++k) EXPECT_EQ(v.rows[k], "L" + std::to_string(17 + 2 * k));
    EXPECT_EQ(v.refresh_ms, "L36");
    EXPECT_EQ(v.click_ms, "L38");

    const korvix::SettingsValues short_file = korvix::ReadSettings(Join({"0", "1", "2", "True", "4", "x"}));
    EXPECT_EQ(short_file.line_count, 6u);
    EXPECT_EQ(short_file.modes[0], true);
    EXPECT_EQ(short_file.modes[1], std::nullopt);  // line 5: "x" is no boolean
    EXPECT_EQ(short_file.modes[2], std::nullopt);  // line 7: missing
    EXPECT_FALSE(short_file.rows[0]);
    EXPECT_FALSE(short_file.click_ms);
}

}  // namespace
