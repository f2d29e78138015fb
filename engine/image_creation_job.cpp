#include "engine/image_creation_job.h"

#include "engine/recovery_engine.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread.h"
#include "engine/recovery_thread_io.h"

void ImageCreationJob::run()
{
  RecoveryJobContext &job = *context_;
  job.imageCreated = false;
  const RecoveryEngineRoles made = context_->engines.create(RecoveryEngineKindCarving, job.selectedVolume, 1);
  RecoveryEngine *engine = made.engine;
  if (!engine || !made.imageCreator)
    return;
  worker_->connectImageEngine(engine);
  engine->setWorker(worker_);
  engine->setModeFlags(EngineModeImageCreation);
  engine->prepareScan();
  engine->setState(EngineCreatingImage);
  worker_->setCurrentEngine(engine);
  const bool created = made.imageCreator->createImage(job.imagePath);
  engine->setState(EngineIdle);
  // An image cut short is not one a later scan can trust.
  job.imageCreated = created && !engine->stopped();
  if (job.imageCreated)
    recordCreatedImage(job.selectedVolume, job.imagePath);
  worker_->noteJobReadErrors();
  emit worker_->FinishImageCreationInThread();
}
