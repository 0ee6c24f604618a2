#include "cli/cli_messages.h"

#include "text/sjis.h"

namespace {

struct Texts {
  const char* japanese;
  const char* english;
};

constexpr Texts kTexts[TEXT_COUNT] = {
    {"ファイルが見つかりません。"_sj, "no such file, or it cannot be opened"},
    {"システムファイルが見つかりません。"_sj, "no such driver file, or it cannot be opened"},
    {"データファイルが見つかりません。"_sj, "no such data file, or it cannot be opened"},
    {"KANATUNEのデータファイルではありません。"_sj, "not a KANATUNE data file"},
    {"正しいシステムファイルでもKANATUNEのデータファイルでもありません。"_sj,
     "neither a driver of a known build nor a KANATUNE data file"},
    {"読み込みに失敗しました。"_sj, "reading failed"},
    {"書き込みに失敗しました。"_sj, "writing failed"},
    {"ベースキーはこれ以上設定できません(32個まで)。"_sj,
     "more than 32 base keys are in use; nothing was written"},
    {"データファイルがすでに存在します。置き換えるには --force を指定してください。"_sj,
     "the data file exists already; give --force to replace it"},
    {"このパスはShift-JISで表せません。"_sj, "the path holds characters that Shift-JIS lacks"},
    {"標準出力"_sj, "standard output"},
    {"ファイル中に誤りがあります(個数=%d, 先頭行=%d)。無視して処理を続行しました。"_sj,
     "the file has errors (count=%d, first line=%d); they were skipped"},
    {"ファイル中に誤りがあります(個数=%d, 先頭行=%d)。"_sj,
     "the file has errors (count=%d, first line=%d)"},
    {"不明なセクションがあります。"_sj, "the file has unknown sections"},
    {"不明なコマンドです: "_sj, "unknown command: "},
    {"不明なオプションです: "_sj, "unknown option: "},
    {"コマンドがありません"_sj, "no command given"},
    {"%s: 引数の数が違います"_sj, "%s: wrong number of arguments"},
    {"(使い方は kanatune --help)"_sj, "(see kanatune --help)"},
    {"使い方: kanatune\n"
     "        kanatune show FILE\n"
     "        kanatune convert [-f|--force] SRC DST\n"
     "        kanatune check DATAFILE\n"
     "        kanatune --help | --version\n"
     "\n"
     "引数がなければ全画面でカスタマイズします。\n"
     "\n"
     "  show FILE        FILE(システムファイルかデータファイル)の内容を表示します\n"
     "  convert SRC DST  SRC のカスタマイズデータを DST に書き込みます。DST が\n"
     "                   正しいシステムファイルならその場で変更し、そうでなければ\n"
     "                   データファイルとして書き込みます\n"
     "    -f, --force    すでにあるデータファイル DST を置き換えます\n"
     "  check DATAFILE   データファイルの誤りを行番号とともにすべて示します\n"
     "  -h, --help       この使い方を表示します\n"
     "  -V, --version    プログラムとデータファイルの版を表示します\n"
     "\n"
     "終了ステータス:\n"
     "  0  成功(check では誤りなし)\n"
     "  1  check: データファイルに誤りがあります\n"
     "  2  使い方の誤り\n"
     "  3  ファイルが見つからないか、開けません\n"
     "  4  正しいシステムファイルでもデータファイルでもありません\n"
     "  5  読み込みに失敗しました\n"
     "  6  書き込みに失敗しました\n"
     "  7  データファイルがすでに存在し、--force がありません\n"_sj,
     "Usage: kanatune\n"
     "       kanatune show FILE\n"
     "       kanatune convert [-f|--force] SRC DST\n"
     "       kanatune check DATAFILE\n"
     "       kanatune --help | --version\n"
     "\n"
     "Without arguments, kanatune customizes on the full screen.\n"
     "\n"
     "  show FILE        print what FILE (a driver or a data file) holds\n"
     "  convert SRC DST  write the customization of SRC into DST: a driver of a\n"
     "                   known build is patched in place, otherwise DST is\n"
     "                   written as a data file\n"
     "    -f, --force    replace DST when it is a data file already\n"
     "  check DATAFILE   list every faulty line of a data file with its number\n"
     "  -h, --help       print this help\n"
     "  -V, --version    print the versions of the program and its data files\n"
     "\n"
     "Exit status:\n"
     "  0  success (check: no faulty line)\n"
     "  1  check: the data file has faulty lines\n"
     "  2  usage error\n"
     "  3  a file does not exist or cannot be opened\n"
     "  4  a file is neither a driver of a known build nor a data file\n"
     "  5  reading failed\n"
     "  6  writing failed\n"
     "  7  DST is a data file already and --force was not given\n"},
    {"データファイル: %s を書き込み、%s で始まるファイルを読み込みます\n"_sj,
     "data files: writes %s, reads files that begin with %s\n"},
    {"正しいシステムファイルではありません。"_sj, "not a driver of a known build"},
};

constexpr Texts kFaults[] = {
    {"", ""},
    {"項目名がありません"_sj, "no item name"},
    {"項目名が正しくありません"_sj, "unknown item name"},
    {"値がありません(\"=\"が抜けていませんか)"_sj, "no value (is the \"=\" missing?)"},
    {"設定値が正しくありません"_sj, "unknown setting value"},
    {"修飾キーの後にキー名がありません"_sj, "no key name after the modifier"},
    {"キー名が正しくありません"_sj, "unknown key name"},
    {"色名が正しくありません"_sj, "unknown color name"},
    {"色の後に反転・下線以外の語があります(色は設定されます)"_sj,
     "a word other than reverse or underline after the color (the color is still set)"},
    {"値の後に余分な語があります(値は設定されます)"_sj,
     "extra text after the value (the value is still set)"},
    {"不明なセクションです(次のセクションまでの行は無視されます)"_sj,
     "unknown section (the lines up to the next section are ignored)"},
};
static_assert(sizeof kFaults / sizeof kFaults[0] == FAULT_UNKNOWN_SECTION + 1,
              "a text for every fault");

}  // namespace

const char* cli_text(CliText text, bool japanese) {
  const Texts& t = kTexts[text];
  return japanese ? t.japanese : t.english;
}

const char* fault_text(DataFault fault, bool japanese) {
  if (fault <= FAULT_NONE || fault > FAULT_UNKNOWN_SECTION) return "";
  return japanese ? kFaults[fault].japanese : kFaults[fault].english;
}
