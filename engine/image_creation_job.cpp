/*
 * A carving engine made for the selected volume is switched to image mode and copies the volume to
 * the image path. The result flag starts false and turns true only after a full copy, and only
 * then is the image recorded.
 */
#include "engine/image_creation_job.h"

#include "engine/job_channel.h"
#include "engine/recovery_engine.h"
#include "engine/recovery_engine_table.h"
#include "engine/recovery_job_context.h"
#include "engine/recovery_thread_io.h"

void ImageCreationJob::run()
{
  RecoveryJobContext &job = *context_;
  job.imageCreated = false;
  const RecoveryEngineRoles made = context_->engines.create(RecoveryEngineKindCarving, job.selectedVolume, 1);
  RecoveryEngine *engine = made.engine;
  if (!engine || !made.imageCreator)
    return;
  channel_->connectImageEngine(engine);
  engine->setModeFlags(EngineModeImageCreation);
  engine->prepareScan();
  engine->setState(EngineCreatingImage);
  channel_->setCurrentEngine(engine);
  const bool created = made.imageCreator->createImage(job.imagePath);
  engine->setState(EngineIdle);
  // An image cut short is not one a later scan can trust.
  job.imageCreated = created && !engine->stopped();
  if (job.imageCreated)
    recordCreatedImage(job.selectedVolume, job.imagePath);
  noteReadErrors();
  // Sent after a failed or stopped copy too; job.imageCreated is settled by then.
  emit channel_->imageCreationFinished();
}
