/*
 * Reads and writes the program's nine settings as typed values in one key of a key store below
 * RegPath, with InfoVarTable giving each setting's name, kind and default text. ReturnVariable
 * converts a stored value back to a QVariant and stores the default when it is missing;
 * SetVariable converts a QVariant into the store's type before writing. Errors from the store are
 * rethrown as ERegistryError. RegPath must be set before reading or writing.
 */
#include "info.h"

#include "errors.h"
#include "platform/keystore.h"
#include "platform/platformerror.h"
#include "prompts.h"

#include <QtEndian>
#include <cstring>

// Indexed in tINFOVARIABLE order; the kind decides how each default text is converted and how the
// value is stored.
const tInfoVarRec InfoVarTable[kInfoVariableCount] = {
    {"DataBase Path", 0, ""},       {"DataBase Name", 0, "RedeDuvaVudazoRA.vuz"},
    {"Version Check", 0, ""},       {"Supervisor Password", 0, "tavro"},
    {"Log Errors", 3, "False"},     {"Suppress Warnings", 3, "False"},
    {"Delete On Read", 3, "False"}, {"Backup On Read", 3, "True"},
    {"DataBase Server", 0, ""},
};

namespace {

bool validIndex(int i) {
    return i >= 0 && i < kInfoVariableCount;
}

// Doubles are kept as 8 raw bytes (Binary); kinds 1 and 3 share DWord.
KeyStore::Type storeType(quint8 kind) {
    switch (kind) {
    case 0:
        return KeyStore::Type::String;
    case 2:
        return KeyStore::Type::Binary;
    default:
        return KeyStore::Type::DWord;
    }
}

// Accepts "true" or "false" in any case, or any number: "0" gives false, "2.5" gives true;
// anything else clears *ok.
bool toBoolean(const QVariant& v, bool* ok) {
    *ok = true;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString s = v.toString().trimmed();
    if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool numeric = false;
    const double d = s.toDouble(&numeric);
    if (numeric)
        return d != 0.0;
    *ok = false;
    return false;
}

// Booleans become "True"/"False", the same form as the table's defaults and one toBoolean reads
// back.
QString variantText(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v.toString();
}

} // namespace

tInfo::tInfo(std::shared_ptr<KeyStore> store)
    : m_store(store ? std::move(store) : std::make_shared<KeyStore>()) {}

tInfo::~tInfo() = default;

void tInfo::setStore(std::shared_ptr<KeyStore> store) {
    m_store = std::move(store);
}

// Falls back to kSettingsKeyPath when RegPath is still empty.
bool tInfo::keyMissing() const {
    try {
        return !m_store->keyExists(RegPath.isEmpty() ? QString::fromLatin1(kSettingsKeyPath) : RegPath);
    } catch (const PlatformError& e) {
        throw ERegistryError(e.message());
    }
}

QString tInfo::ReturnVariableName(int Indx) const {
    return validIndex(Indx) ? QString::fromLatin1(InfoVarTable[Indx].VarName) : QString();
}

// Kind 3 is true only for the exact text "True".
QVariant tInfo::ReturnVariableConst(int Indx) const {
    if (!validIndex(Indx))
        return {};
    const tInfoVarRec& rec = InfoVarTable[Indx];
    const QString def = QString::fromLatin1(rec.VarDefault);
    switch (rec.VarKind) {
    case 0:
        return def;
    case 1:
        return def.toInt();
    case 2:
        return def.toDouble();
    case 3:
        return def == QLatin1String("True");
    default:
        return {};
    }
}

QVariant tInfo::ReturnVariable(int Indx) {
    if (RegPath.isEmpty()) {
        Prompts::instance().message(QStringLiteral("Set Info.RegPath"));
        return {};
    }
    if (!validIndex(Indx))
        return {};
    const tInfoVarRec& rec = InfoVarTable[Indx];
    if (rec.VarKind > 3)
        return ReturnVariableConst(Indx);
    const QString name = QString::fromLatin1(rec.VarName);
    try {
        // One read of the file when the value is there; the key is made only when it is not.
        auto stored = m_store->value(RegPath, name);
        if (!stored && !m_store->openKey(RegPath))
            return {};
        if (stored) {
            // A value of the wrong type, or a binary one that is not 8 bytes long, is refused
            // rather than reinterpreted.
            if (stored->type != storeType(rec.VarKind) ||
                (rec.VarKind == 2 && stored->bytes.size() != int(sizeof(double))))
                throw ERegistryError(QStringLiteral("Invalid data type for '%1'").arg(name));
            switch (rec.VarKind) {
            case 0:
                return stored->text;
            case 1:
                return qint32(stored->number);
            case 2: {
                double d;
                // The bytes are in host order, just as SetVariable wrote them.
                std::memcpy(&d, stored->bytes.constData(), sizeof d);
                return d;
            }
            default:
                return stored->number != 0;
            }
        }
    } catch (const PlatformError& e) {
        throw ERegistryError(e.message());
    }
    // Missing: store the default so the key fills itself as settings are used.
    try {
        SetVariable(Indx, ReturnVariableConst(Indx));
    } catch (const QvError&) {
        // The default is still the answer when it cannot be stored.
    }
    return ReturnVariableConst(Indx);
}

void tInfo::SetVariable(int Indx, const QVariant& V) {
    if (RegPath.isEmpty()) {
        Prompts::instance().message(QStringLiteral("Set Info.RegPath"));
        return;
    }
    if (!validIndex(Indx))
        return;
    const tInfoVarRec& rec = InfoVarTable[Indx];
    KeyStore::Value value;
    switch (rec.VarKind) {
    case 0:
        value = KeyStore::Value::string(variantText(V));
        break;
    case 1: {
        bool ok = false;
        // A Boolean maps to 0 or 1; other text must be a whole integer after trimming: " 42 "
        // gives 42, while "4.5" throws.
        const int n = V.typeId() == QMetaType::Bool ? int(V.toBool()) : variantText(V).trimmed().toInt(&ok);
        if (V.typeId() != QMetaType::Bool && !ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(variantText(V)));
        // A negative number is kept in two's complement: -1 is stored as 0xFFFFFFFF.
        value = KeyStore::Value::dword(quint32(n));
        break;
    }
    case 2: {
        bool ok = false;
        const double d = variantText(V).trimmed().toDouble(&ok);
        if (!ok)
            throw EConvertError(
                QStringLiteral("'%1' is not a valid floating point value").arg(variantText(V)));
        QByteArray bytes(sizeof d, '\0');
        std::memcpy(bytes.data(), &d, sizeof d);
        value = KeyStore::Value::binary(bytes);
        break;
    }
    case 3: {
        bool ok = false;
        const bool b = toBoolean(V, &ok);
        if (!ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(variantText(V)));
        value = KeyStore::Value::dword(b ? 1 : 0);
        break;
    }
    default:
        return;
    }
    try {
        // Conversion has already succeeded at this point, so a value that cannot be converted
        // throws before the key is touched.
        if (!m_store->openKey(RegPath))
            return;
        m_store->setValue(RegPath, QString::fromLatin1(rec.VarName), value);
    } catch (const PlatformError& e) {
        throw ERegistryError(e.message());
    }
}

// Created on the first call and shared by every caller.
tInfo& Info() {
    static tInfo info;
    return info;
}

QString infoValueText(const QVariant& v) {
    return variantText(v);
}
