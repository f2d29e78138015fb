#include "tests/gui_kit/fake_engine.h"

FakeRecoveryEngine::FakeRecoveryEngine(Volume *volume, VFSDirNode *root, int slot)
    : RecoveryEngine(volume, root, QString(), slot)
{
}

QByteArray FakeRecoveryEngine::pattern(quint64 start, quint64 length)
{
  QByteArray bytes(static_cast<int>(length), Qt::Uninitialized);
  for (quint64 i = 0; i < length; i++)
    bytes[static_cast<int>(i)] = static_cast<char>(((start + i) * 7) & 0xFF);
  return bytes;
}

bool FakeRecoveryEngine::recoverFile(VFSFileNode *, const QString &)
{
  recoveries++;
  return recoverAnswer;
}

void FakeRecoveryEngine::readFileHead(VFSFileNode *file, QByteArray *head, quint64 maximumLength)
{
  headReads++;
  if (file == nullptr || head == nullptr)
    return;
  *head = pattern(file->startOffset, qMin(file->size, maximumLength));
}
