/*
 * Turns an exception into Chinese text for the operator. WordsFor sorts it into an engine
 * exception, a memory failure or anything else, then fills a FailureWords with the cause, the path
 * and whether that path is a folder. For engine exceptions EngineCause chooses words by class and
 * by fixed English phrases in the message, from which it may also cut the path. FailureLines lays
 * the result out, and ErrorBoxChinese puts a headline before it and the system's text after it.
 */
#include "app/failure_text.h"

#include <QFile>
#include <cerrno>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

#include "base/error_text.h"
#include "base/exceptions.h"

namespace orvandel {
namespace {

QString Shown(std::string_view bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// The OS's errors an operator meets at a folder or a file, in Chinese; "" for any other.
QString ErrnoWords(std::string_view text) {
  static const std::pair<int, const char*> kErrors[] = {
      {ENOENT, "找不到這個檔案或檔案匣（可能已被移除、改名，或磁碟已退出）"},
      {EACCES, "沒有存取權限"},
      {EPERM, "作業不被允許（沒有權限）"},
      {ENOSPC, "磁碟空間已滿"},
      {EDQUOT, "已超過磁碟配額"},
      {EROFS, "磁碟為唯讀，無法寫入"},
      {ENOTDIR, "路徑中有一段不是檔案匣"},
      {EISDIR, "這是檔案匣，不是檔案"},
      {EEXIST, "已有同名的檔案或檔案匣"},
      {ENAMETOOLONG, "路徑或名稱太長"},
      {ELOOP, "路徑中的連結形成迴圈"},
      {EIO, "磁碟讀寫錯誤（磁碟可能已損壞或已退出）"},
      {ENODEV, "裝置已不存在（磁碟可能已退出）"},
      {ENXIO, "裝置已不存在（磁碟可能已退出）"},
      {EMFILE, "同時開啟的檔案太多"},
      {EFBIG, "檔案超過允許的大小"},
  };
  // What arrives here is the system's text, not its number, so each number is turned into text and
  // compared. Only an exact match counts: the text of ENOSPC gives 磁碟空間已滿, but the same text with
  // a full stop after it gives "", on which callers use words of their own.
  for (const auto& [number, words] : kErrors) {
    if (text == ErrnoText(number)) return QString::fromUtf8(words);
  }
  return {};
}

// The text after `prefix` in `message`, or nothing when the message does not begin with it.
std::optional<std::string_view> After(std::string_view message, std::string_view prefix) {
  // The result is a view into `message` and must not outlive it. A message equal to the prefix
  // gives an empty view that still counts as found, so callers can test for the prefix alone.
  if (!message.starts_with(prefix)) return std::nullopt;
  return message.substr(prefix.size());
}

// The cause of a failure of one of the engine's own classes, and the path its message names.
QString EngineCause(const Exception& failure, std::string& named_path) {
  const std::string_view message = failure.what();
  const std::string_view cause = failure.Cause();
  // dynamic_cast accepts derived classes too, so a branch for a base class must stand below the
  // branches for its subclasses.
  if (const auto* align = dynamic_cast<const EAlignError*>(&failure)) {
    (void)align;
    // Has to come before the test for "Cannot align ", which the same message passes; there it
    // would normally match neither ending and get only the general words 無法對齊.
    if (After(message, "Cannot align pages to the reference page ")) {
      named_path = *After(message, "Cannot align pages to the reference page ");
      return QStringLiteral("參考頁（樣本頁）上可供對齊的特徵太少（太小或太空白），無法用來對齊");
    }
    if (const auto page = After(message, "Cannot align ")) {
      // For "Cannot align /in/a.jpg to any form", `page` is "/in/a.jpg to any form"; cutting the
      // ending leaves "/in/a.jpg".
      if (page->ends_with(" to any form")) {
        named_path = page->substr(0, page->size() - std::string_view(" to any form").size());
        return QStringLiteral("這一頁不符合表單檔案匣中的任何表單");
      }
      if (page->ends_with(" to the reference page")) {
        named_path = page->substr(0, page->size() - std::string_view(" to the reference page").size());
        return QStringLiteral("無法將此頁對齊至參考頁（樣本頁）：找不到足夠相符的位置");
      }
    }
    if (const auto folder = After(message, "Cannot use the forms of ")) {
      named_path = *folder;
      return QStringLiteral("表單檔案匣無法使用（每個表單需要一個參考頁與同名的 .csv 座標設定檔）");
    }
    return QStringLiteral("無法對齊");
  }
  if (dynamic_cast<const EJPEG*>(&failure) != nullptr) {
    return QStringLiteral("JPEG 影像資料有誤，無法解碼（檔案可能已損壞，或不是 JPEG 檔）");
  }
  if (dynamic_cast<const EInvalidGraphic*>(&failure) != nullptr) {
    if (After(message, "Unknown picture file extension")) {
      return QStringLiteral("不支援這種副檔名的影像檔");
    }
    if (After(message, "There is no page ")) return QStringLiteral("檔案中沒有這一頁");
    return QStringLiteral("影像檔格式無效或已損壞");
  }
  if (dynamic_cast<const EReadError*>(&failure) != nullptr) {
    return QStringLiteral("檔案不完整，讀取時已到結尾（檔案可能已損壞或未複製完成）");
  }
  if (dynamic_cast<const EWriteError*>(&failure) != nullptr) {
    const QString os = ErrnoWords(cause);
    return os.isEmpty() ? QStringLiteral("無法寫入檔案（磁碟可能已滿）")
                        : QStringLiteral("無法寫入檔案：") + os;
  }
  if (dynamic_cast<const EOutOfResources*>(&failure) != nullptr) {
    return QStringLiteral("記憶體或系統資源不足（影像或切割區塊太大）");
  }
  if (dynamic_cast<const EConvertError*>(&failure) != nullptr) {
    return QStringLiteral("內容不是有效的整數");
  }
  // Returns before the "Cannot create " test below, which "Cannot create file /out/a.jpg" would
  // also pass, with "file /out/a.jpg" taken for a folder.
  if (dynamic_cast<const EFCreateError*>(&failure) != nullptr) {
    if (const auto path = After(message, "Cannot create file ")) named_path = *path;
    const QString os = ErrnoWords(cause);
    return os.isEmpty() ? QStringLiteral("無法建立檔案") : QStringLiteral("無法建立檔案：") + os;
  }
  if (dynamic_cast<const EFOpenError*>(&failure) != nullptr) {
    if (const auto path = After(message, "Cannot open file ")) named_path = *path;
    const QString os = ErrnoWords(cause);
    return os.isEmpty() ? QStringLiteral("無法開啟檔案") : QStringLiteral("無法開啟檔案：") + os;
  }
  if (dynamic_cast<const EInOutError*>(&failure) != nullptr) {
    const QString os = ErrnoWords(message);
    return os.isEmpty() ? QStringLiteral("系統錯誤：") + Shown(message) : os;
  }
  // Chosen by the message alone, whatever the class. "Cannot create /out!" names "/out"; without
  // the closing mark no path is taken.
  if (const auto folder = After(message, "Cannot create ")) {
    if (folder->ends_with('!')) named_path = folder->substr(0, folder->size() - 1);
    // The run refuses an output folder whose outputs would land among its sources.
    if (cause.starts_with("it is the input folder")) {
      return QStringLiteral(
          "輸出檔案匣就是輸入檔案匣：切割後的檔案會取代來源影像，或在下次切割時被當成新的影像再切割。"
          "請另選一個輸出檔案匣");
    }
    if (cause.starts_with("it holds the input folder")) {
      return QStringLiteral(
          "輸出檔案匣包含輸入檔案匣，又選了「分別建立新的子檔案匣放置」：建立的子檔案匣會落在來源影像之間。"
          "請另選一個輸出檔案匣，或選「置放於同一檔案匣」");
    }
    const QString os = ErrnoWords(cause);
    return os.isEmpty() ? QStringLiteral("無法建立檔案匣（可能有同名的檔案擋住，或沒有寫入權限）")
                        : QStringLiteral("無法建立檔案匣：") + os;
  }
  return Shown(message);
}

bool IsFolder(const std::string& path) {
  // A trailing slash settles it without the disk, so a folder that has gone still counts when
  // written that way. Otherwise stat follows links, and a path it cannot reach is no folder.
  if (path.ends_with('/')) return true;
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

FailureWords WordsFor(const std::exception& failure) {
  FailureWords words;
  std::string path;
  if (const auto* ours = dynamic_cast<const Exception*>(&failure)) {
    words.cause = EngineCause(*ours, path);
    // The file or folder the message names is the one at fault; the path a failure carries
    // may be the folder being walked when it arose.
    if (path.empty()) path = ours->Path();
  } else if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr ||
             dynamic_cast<const std::length_error*>(&failure) != nullptr) {
    words.cause = QStringLiteral("記憶體不足");
  } else {
    const std::string system = ErrorBoxText(failure);
    // ErrnoWords matches only the bare text, so one closing full stop is dropped first. If nothing
    // matches, the exception's own message is shown instead.
    const QString os = ErrnoWords(system.ends_with('.') ? std::string_view(system).substr(0, system.size() - 1)
                                                        : std::string_view(system));
    words.cause = os.isEmpty() ? Shown(failure.what()) : os;
  }
  if (!path.empty()) {
    // The OS's errors on a path that is gone come from opening or reading folders; a file
    // that cannot be opened fails as EFOpenError.
    struct stat info;
    // A path that is gone cannot be asked what it was, so the exception's class decides: an
    // EInOutError on a missing "/in/a" is told as a folder, while one on an existing plain file is
    // told as a file.
    words.folder = IsFolder(path) || (dynamic_cast<const EInOutError*>(&failure) != nullptr &&
                                      ::stat(path.c_str(), &info) != 0);
    words.path = Shown(path);
  }
  return words;
}

QString FailureLines(const FailureWords& words) {
  QString lines;
  if (!words.path.isEmpty()) {
    lines = (words.folder ? QStringLiteral("檔案匣：") : QStringLiteral("檔案：")) + words.path +
            QLatin1Char('\n');
  }
  // The closing 。 is added here, so a cause must come without one.
  return lines + QStringLiteral("原因：") + words.cause + QStringLiteral("。");
}

QString ErrorBoxChinese(const std::exception& failure, const QString& headline) {
  QString text;
  if (!headline.isEmpty()) text = headline + QLatin1Char('\n');
  text += FailureLines(WordsFor(failure));
  const QString system = QString::fromStdString(ErrorBoxText(failure));
  if (!system.isEmpty()) text += QStringLiteral("\n（") + system + QStringLiteral("）");
  return text;
}

}  // namespace orvandel
