/*
 * Shows an engine's message in the box its kind selects and returns the answer, holding the worker
 * paused meanwhile if asked.
 */
#include "gui/engine_message.h"

#include "engine/recovery_thread.h"
#include "gui/message_helper.h"

int showEngineMessage(RdkRecoveryThread *worker, const QStringList &texts, quint8 kind, bool pauseWorker,
                      QWidget *parent)
{
  // A worker that was already paused is left so: only a pause made here is undone below.
  const bool pausedHere = pauseWorker && worker != nullptr && !worker->isPaused();
  if (pausedHere)
    worker->Pause(true);
  const QString text = texts.isEmpty() ? QString() : texts.first();
  // Kinds outside 1 to 4 show nothing and return -1.
  int answer = -1;
  switch (kind) {
  case 1:
    answer = RdkDRMessageHelper::showNote(text, parent);
    break;
  case 2:
    answer = RdkDRMessageHelper::showWarning(text, parent);
    break;
  case 3:
    answer = RdkDRMessageHelper::showError(text, QString(), parent);
    break;
  case 4:
    answer = RdkDRMessageHelper::askQuestion(text, parent);
    break;
  default:
    break;
  }
  if (pausedHere)
    worker->Pause(false);
  return answer;
}
