// Every code a report can carry, row by row: each code of the message table shows its own
// text in the report's whole row, and every other code the default text.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "support/screen.h"
#include "ui/ui.h"

namespace {
// Compared byte for byte after conversion to code page 866, so the spelling counts: several rows
// hold a Latin "p" among Cyrillic letters, and retyping one as Cyrillic makes the comparison fail.
// A code without a row, such as 14, is expected to give DefaultText.
const std::map<uint16_t, std::string> Texts = {
    {1, "неверный номер функции"},
    {2, "файл не найден"},
    {3, "путь не найден"},
    {4, "слишком много открытых файлов"},
    {5, "к файлу доступ запрещен"},
    {6, "неправильный обработчик файла"},
    {7, "наpушение в блоках упpавления памятью"},
    {8, "недостаточно памяти"},
    {9, "невеpный адpес блока памяти"},
    {10, "невеpная окpужающая сpеда"},
    {11, "невеpный фоpмат"},
    {12, "неправильный код доступа к файлу"},
    {13, "невеpные данные"},
    {15, "неправильный номер устройства"},
    {16, "нельзя удалить текущий каталог"},
    {17, "нельзя переименовывать файлы, находящиеся на различных устройствах"},
    {18, "нет больше файлов"},
    {100, "ошибка чтения с диска"},
    {101, "ошибка записи на диск"},
    {102, "файл не назначен"},
    {103, "файл не открыт"},
    {104, "файл не открыт для ввода"},
    {105, "файл не открыт для вывода"},
    {106, "неправильный числовой формат"},
    {150, "диск защищен от записи"},
    {151, "неизвестное устройство"},
    {152, "устройство не готово"},
    {153, "неизвестная комманда"},
    {154, "контрольная сумма в данных не верна"},
    {155, "неправильный запрос устройства о длине структуры"},
    {156, "ошибка позициониования на диске"},
    {157, "неизвестный фоpмат диска"},
    {158, "сектор не найден"},
    {159, "в принтере нет бумаги"},
    {160, "ошибка записи на устройство"},
    {161, "ошибка чтения с устройства"},
    {162, "отказ аппаратного обеспечения"},
    {200, "деление на ноль"},
    {201, "выход за допустимый диапазон"},
    {202, "переполнение стека"},
    {203, "переполнение кучи"},
    {204, "неправильная операция с указателем"},
    {205, "переполнение с плавающей точкой"},
    {206, "потеря значности при операции с плавающей точкой"},
    {207, "неправильная операция с плавающей точкой"},
    {208, "монитор оверлеев не инсталирован"},
    {209, "ошибка чтения оверлейного файла"},
    {210, "об'ект не инициализирован"},
    {211, "вызов абстрактного правила"},
    {212, "ошибка регистрации потока ( в Objects.RegisterType )"},
    {213, "индекс набора выходит за пределы ( в TCollection )"},
    {214, "переполнение набора ( в TCollection )"},
};
const std::string DefaultText = "Zorvu runtime error";

std::string TextOf(uint32_t code) {
  // Zero means no error and has no row either; without this line it would be expected to give the
  // default text.
  if (code == 0) return "";
  const auto row = Texts.find(uint16_t(code));
  return row == Texts.end() ? DefaultText : row->second;
}
}  // namespace

TEST(MessageTable, EveryCodeGivesItsOwnTextAndAnyOtherTheDefault) {
  // The counter is wider than the codes: a uint16_t would wrap from 65535 to 0 and the loop would
  // never end. ASSERT stops at the first wrong code.
  for (uint32_t code = 0; code <= 0xFFFF; ++code)
    ASSERT_EQ(ErrorText(uint16_t(code)).Str(), Cp(TextOf(code))) << code;
}

// The report of each code of the table, and of codes without a row, in the whole screen:
// row 2 holds the whole report, row 3 the prompt, nothing else of either row is written.
TEST(MessageTable, EachCodesReportShowsItsTextInTheWholeRow) {
  std::vector<uint16_t> codes;
  for (const auto& row : Texts) codes.push_back(row.first);
  // Codes just outside the table's runs (19 after 18, 99 before 100), the gap at 14, and the
  // largest code.
  for (const uint16_t other : {14, 19, 99, 107, 149, 163, 199, 215, 65535}) codes.push_back(other);
  for (const uint16_t code : codes) {
    SCOPED_TRACE(code);
    KeyPictureBackend& backend = FreshConsole();
    // Queued before CheckIo, which waits for a key; the picture is taken as this key is read,
    // while the report still stands on the screen.
    backend.Press('x');
    PendingIoError = code;
    CheckIo();
    // Exactly one key wait per report; it also guards the AtKeys[0] reads below.
    ASSERT_EQ(backend.AtKeys.size(), 1u);
    const std::string report = " Error " + std::to_string(code) + " " + TextOf(code);
    const std::string prompt = "  PRESS ANY KEY (not RESET) ";
    // The padding counts cells, so it measures the code page 866 form: for code 2 that is 23 bytes
    // and 57 spaces, while the UTF-8 string has 35 bytes. A report must fit 80 cells or the
    // subtraction wraps around; the longest, code 17, takes 76.
    EXPECT_EQ(backend.AtKeys[0].Text(2), report + std::string(size_t(80 - Cp(report).size()), ' '));
    // The prompt is plain ASCII, so its 28 bytes are 28 cells.
    EXPECT_EQ(backend.AtKeys[0].Text(3), prompt + std::string(80 - prompt.size(), ' '));
    EXPECT_EQ(PendingIoError, 0);
  }
}
