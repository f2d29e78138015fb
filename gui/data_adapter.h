// A transform the stream buffer adapter's workers apply to each record.
#pragma once

class QString;
struct StreamRecord;

class RdkDataAdapter {
public:
  virtual ~RdkDataAdapter() = default;
  // Called once when the adapter makes the transform, and once before its worker deletes it.
  virtual bool prepare() = 0;
  virtual bool finish() = 0;
  virtual void configure(const QString &key, const QString &value) = 0;
  // Fills `destination` from `source`; answers the bytes produced.
  virtual int transform(StreamRecord &destination, const StreamRecord &source) = 0;
};
