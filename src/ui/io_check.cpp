// The I/O check: a failed file or directory operation is reported as "Error ", its number
// and its Russian text at (2, 2) of the current window, with the line the failure says more
// in, until a key puts back what it covered.
#include <cstring>
#include <string>
#include <string_view>

#include "platform/code_page_866.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "ui/ui.h"

namespace {
struct Message {
  uint16_t Code;
  std::string_view Text;
};

// Some words of codes 7, 9, 10, 11, 13 and 157 spell the Cyrillic "р" with a Latin "p".
constexpr Message MessageTable[] = {
    {1, "неверный номер функции"_cp866},
    {2, "файл не найден"_cp866},
    {3, "путь не найден"_cp866},
    {4, "слишком много открытых файлов"_cp866},
    {5, "к файлу доступ запрещен"_cp866},
    {6, "неправильный обработчик файла"_cp866},
    {7, "наpушение в блоках упpавления памятью"_cp866},
    {8, "недостаточно памяти"_cp866},
    {9, "невеpный адpес блока памяти"_cp866},
    {10, "невеpная окpужающая сpеда"_cp866},
    {11, "невеpный фоpмат"_cp866},
    {12, "неправильный код доступа к файлу"_cp866},
    {13, "невеpные данные"_cp866},
    {15, "неправильный номер устройства"_cp866},
    {16, "нельзя удалить текущий каталог"_cp866},
    {17, "нельзя переименовывать файлы, находящиеся на различных устройствах"_cp866},
    {18, "нет больше файлов"_cp866},
    {100, "ошибка чтения с диска"_cp866},
    {101, "ошибка записи на диск"_cp866},
    {102, "файл не назначен"_cp866},
    {103, "файл не открыт"_cp866},
    {104, "файл не открыт для ввода"_cp866},
    {105, "файл не открыт для вывода"_cp866},
    {106, "неправильный числовой формат"_cp866},
    {150, "диск защищен от записи"_cp866},
    {151, "неизвестное устройство"_cp866},
    {152, "устройство не готово"_cp866},
    {153, "неизвестная комманда"_cp866},
    {154, "контрольная сумма в данных не верна"_cp866},
    {155, "неправильный запрос устройства о длине структуры"_cp866},
    {156, "ошибка позициониования на диске"_cp866},
    {157, "неизвестный фоpмат диска"_cp866},
    {158, "сектор не найден"_cp866},
    {159, "в принтере нет бумаги"_cp866},
    {160, "ошибка записи на устройство"_cp866},
    {161, "ошибка чтения с устройства"_cp866},
    {162, "отказ аппаратного обеспечения"_cp866},
    {200, "деление на ноль"_cp866},
    {201, "выход за допустимый диапазон"_cp866},
    {202, "переполнение стека"_cp866},
    {203, "переполнение кучи"_cp866},
    {204, "неправильная операция с указателем"_cp866},
    {205, "переполнение с плавающей точкой"_cp866},
    {206, "потеря значности при операции с плавающей точкой"_cp866},
    {207, "неправильная операция с плавающей точкой"_cp866},
    {208, "монитор оверлеев не инсталирован"_cp866},
    {209, "ошибка чтения оверлейного файла"_cp866},
    {210, "об'ект не инициализирован"_cp866},
    {211, "вызов абстрактного правила"_cp866},
    {212, "ошибка регистрации потока ( в Objects.RegisterType )"_cp866},
    {213, "индекс набора выходит за пределы ( в TCollection )"_cp866},
    {214, "переполнение набора ( в TCollection )"_cp866},
};

constexpr std::string_view DefaultText = "Zorvu runtime error";
constexpr std::string_view KeyPrompt = "  PRESS ANY KEY (not RESET) ";
constexpr int KeyPollMs = 10;
constexpr int CellBytes = 2;  // character and attribute

// What the current window showed before a report was written over it (the report may
// wrap and scroll anywhere inside the window, never outside it).
uint8_t CoveredCells[VideoMemorySize];

uint8_t* CellAt(uint8_t* screen, int column, int row) {
  return screen + ((row - 1) * ScreenColumns + column - 1) * CellBytes;
}

void CopyWindowCells(uint8_t* to, uint8_t* from) {
  const WindowRect& w = ConsoleWindow;
  const size_t width = size_t(w.X2 - w.X1 + 1) * CellBytes;
  for (int row = w.Y1; row <= w.Y2; ++row) std::memcpy(CellAt(to, w.X1, row), CellAt(from, w.X1, row), width);
}
}  // namespace

BoundedText<255> ErrorText(uint16_t code) {
  if (code == 0) return {};
  for (const Message& message : MessageTable)
    if (message.Code == code) return message.Text;
  return DefaultText;
}

uint8_t ReportKeyChar = 0;

void WaitForKey(uint8_t showPrompt) {
  if (showPrompt == 1) WriteText(KeyPrompt);
  while (!KeyWaiting()) Pause(KeyPollMs);
  ReportKeyChar = NextKey();
  if (ReportKeyChar == 0) NextKey();  // an extended key: its scan code goes too
}

void CheckIo() {
  const std::string note = PendingIoNote;
  const uint16_t code = TakeIoError();
  if (code == 0) return;
  CopyWindowCells(CoveredCells, VideoMemory);
  MoveCursor(2, 2);
  WriteText("Error ");
  WriteNumber(code);
  WriteText(" ");
  WriteText(ErrorText(code));
  WriteLineEnd();
  if (!note.empty()) {
    WriteText(note);
    WriteLineEnd();
  }
  WaitForKey(1);
  // The report goes once its key is pressed: what it covered shows again, whole.
  CopyWindowCells(VideoMemory, CoveredCells);
}
