#include "engine/image_creation_job.h"

#include "engine/recovery_engine.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread.h"
#include "engine/recovery_thread_io.h"
#include "engine/vfs_tree.h"

void ImageCreationJob::run()
{
  RecoveryJobContext &job = *context_;
  auto imageFolder = std::make_unique<VFSDirNode>(QString(), nullptr);
  RecoveryEngine *engine =
      context_->engines.create(RecoveryEngineKindCarving, job.selectedVolume, imageFolder.get(), QString(), 1);
  worker_->imageFolder_ = std::move(imageFolder);
  if (!engine)
    return;
  worker_->connectImageEngine(engine);
  engine->setWorker(worker_);
  engine->setModeFlags(EngineModeImageCreation);
  engine->prepareScan();
  engine->setTargetFolder(job.imagePath);
  engine->setState(EngineCreatingImage);
  worker_->setCurrentEngine(engine);
  const bool created = engine->createImage();
  engine->setState(EngineIdle);
  // An image cut short is not one a later scan can trust.
  if (created && !engine->stopped())
    recordCreatedImage(job.selectedVolume, job.imagePath);
  worker_->noteJobReadErrors();
  emit worker_->FinishImageCreationInThread();
}
