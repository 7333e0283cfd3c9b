// A progress bar that behaves like the Win32 common-controls bar the run reports were made for: the
// position is never set directly, a new range keeps the position (only pulled into the range), and a step
// past the maximum starts the bar over from the beginning. QProgressBar itself resets on a new range and
// clamps at the maximum, so the position is kept here and only shown by the QProgressBar.
#pragma once

#include <QProgressBar>

namespace programmer {

// The position arithmetic alone, so that it can be checked without a widget.
class Win32ProgressPosition {
 public:
  // The Win32 bar starts with the range 0..100, the step 10 and the position 0.
  int minimum = 0;
  int maximum = 100;
  int step = 10;
  int position = 0;

  void SetRange(int lo, int hi) {
    minimum = lo;
    maximum = hi;
    Coerce();
  }
  void SetStep(int s) { step = s; }
  void StepIt() {
    position += step;
    const int span = maximum - minimum;
    if (span <= 0) {
      position = minimum;
    } else if (position > maximum) {
      position = (position - minimum) % span + minimum;
    } else if (position < minimum) {
      position = (position - minimum) % span + maximum;
    }
  }

 private:
  void Coerce() {
    if (position < minimum) position = minimum;
    if (position > maximum) position = maximum;
  }
};

class Win32ProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  explicit Win32ProgressBar(QWidget* parent = nullptr) : QProgressBar(parent) {
    setTextVisible(false);
    Show();
  }

  void SetRange(int lo, int hi) {
    model_.SetRange(lo, hi);
    Show();
  }
  void SetStep(int s) { model_.SetStep(s); }
  void StepIt() {
    model_.StepIt();
    Show();
  }
  const Win32ProgressPosition& Position() const { return model_; }

 private:
  void Show() {
    // QProgressBar shows an empty range as a busy indicator; the Win32 bar shows it empty.
    setRange(model_.minimum, model_.maximum > model_.minimum ? model_.maximum : model_.minimum + 1);
    setValue(model_.position);
  }

  Win32ProgressPosition model_;
};

}  // namespace programmer
