// Shows a message an engine sent from the worker as one of the shared boxes.
#pragma once

#include <QStringList>

class QWidget;
class RdkRecoveryThread;

// kind: 1 note, 2 warning, 3 error, 4 question; any other kind shows nothing
// and answers -1. With `pauseWorker` the worker is held at its pause gate
// while the box is open, unless the user had paused it already: then it stays
// paused once the box is closed.
int showEngineMessage(RdkRecoveryThread *worker, const QStringList &texts, quint8 kind, bool pauseWorker,
                      QWidget *parent);
