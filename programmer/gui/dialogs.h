// The modal boxes and file dialogs of the programmer's windows, behind small interfaces so that tests can
// script them and read what would have been shown. The Qt implementations are the real boxes.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "programmer/core/texts.h"

class QFileDialog;
class QWidget;

namespace programmer {

enum class BoxIcon { None, Error };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // A modal box with one OK button, owned by `owner` (null: no owner). Returns when the user closed it.
  virtual void Show(QWidget* owner, const QString& caption, const QString& text, BoxIcon icon) = 0;
  // The same box with the adapter library's detail as a second paragraph below `text`, which stays as
  // given; an empty detail is the box above.
  virtual void Show(QWidget* owner, const QString& caption, const QString& text, BoxIcon icon,
                    const QString& detail) {
    Show(owner, caption, detail.isEmpty() ? text : text + QStringLiteral("\n\n") + detail, icon);
  }
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // A modal open-file dialog owned by `owner`: `filters` in order with the first one selected, `initial`
  // as the initial file name (may be empty), existing files only. Nothing when cancelled.
  virtual std::optional<QString> OpenExistingFile(QWidget* owner,
                                                  const std::vector<texts::FileFilter>& filters,
                                                  const QString& initial) = 0;
};

// The real boxes; the detail is the QMessageBox's informative text.
class QtMessageBoxes : public MessageBoxes {
 public:
  void Show(QWidget* owner, const QString& caption, const QString& text, BoxIcon icon) override;
  void Show(QWidget* owner, const QString& caption, const QString& text, BoxIcon icon,
            const QString& detail) override;
};

class QtFileDialogs : public FileDialogs {
 public:
  std::optional<QString> OpenExistingFile(QWidget* owner, const std::vector<texts::FileFilter>& filters,
                                          const QString& initial) override;
};

// Qt reads the patterns of a filter from the last parenthesised group of its text and shows the whole
// text. Our labels are shown as they stand and the patterns come apart from them, so each filter becomes
// "label (patterns)" with the details hidden, and each pattern matches letters in either case as the
// system's own dialogs do.
QStringList QtNameFilters(const std::vector<texts::FileFilter>& filters);
// Sets up a dialog the way OpenExistingFile shows it (split out so that tests can inspect it).
void ConfigureOpenFileDialog(QFileDialog& dialog, const std::vector<texts::FileFilter>& filters,
                             const QString& initial);

}  // namespace programmer
