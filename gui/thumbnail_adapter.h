// Makes a thumbnail: decodes a picture, reduces it to fit a square of the
// largest side and stores it as JPEG. Runs on a pipeline worker, so it works
// on QImage only.
#pragma once

#include <QSize>

#include "gui/data_adapter.h"

class RdkGetThumbnailAdapter : public RdkDataAdapter {
public:
  bool prepare() override { return true; }
  bool finish() override { return true; }
  // "THUMBNAIL_MAX_SIZE": the largest side in pixels, as decimal text.
  void configure(const QString &key, const QString &value) override;
  int transform(StreamRecord &destination, const StreamRecord &source) override;

  int maximumSide() const { return maximumSide_; }
  // The size a picture of `size` is reduced to: unchanged when it fits.
  static QSize thumbnailSize(const QSize &size, int maximumSide);

private:
  int maximumSide_ = 128;
};
