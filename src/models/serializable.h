#pragma once

// The base of every element of a project file: each object writes its own
// XML element under a parent node and reads itself back from one.

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>
#include <QtXml/QDomNode>

namespace atelier {

class Serializable {
 public:
  virtual ~Serializable() = default;

  // Creates the object's element in `doc`, fills it and appends it to `parent`.
  virtual void serialize(QDomDocument& doc, QDomNode& parent) = 0;

  // Reads the object from its element; true when it was read.
  virtual bool deserialize(QDomElement /*element*/) { return true; }
};

}  // namespace atelier
