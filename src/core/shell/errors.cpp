/*
 * QvError types give their own class name and message; other exceptions give the
 * implementation-defined typeid name and what() decoded as local 8-bit text.
 */
#include "errors.h"

#include <typeinfo>

QString errorClassName(const std::exception& e) {
    if (auto* qv = dynamic_cast<const QvError*>(&e))
        return qv->className();
    return QString::fromLatin1(typeid(e).name());
}

QString errorMessage(const std::exception& e) {
    if (auto* qv = dynamic_cast<const QvError*>(&e))
        return qv->message();
    return QString::fromLocal8Bit(e.what());
}
