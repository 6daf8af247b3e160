#pragma once
// The program's settings: nine named values in one key of the user's key store.
// Every read and write goes to the store; nothing is cached.
#include <QString>
#include <QVariant>
#include <memory>

class KeyStore;

enum tINFOVARIABLE : quint8 {
    ivDATABASEPATH,
    ivDATABASENAME,
    ivLASTVERSIONCHECK,
    ivSUPERVISORPASSWORD,
    ivLOGFILE,
    ivSUPPRESSWARNINGS,
    ivDELETEONREADLOGFILE,
    ivBACKUPONREADLOGFILE,
    // A database server's connection URI (without its password); empty: the file above.
    ivDATABASESERVER,
};

// VarKind: 0 text, 1 32-bit integer, 2 floating point, 3 Boolean.
struct tInfoVarRec {
    const char* VarName;
    quint8 VarKind;
    const char* VarDefault;
};

inline constexpr int kInfoVariableCount = 9;
extern const tInfoVarRec InfoVarTable[kInfoVariableCount];

inline constexpr const char* kSettingsKeyPath = "\\software\\Karvelin\\VoduveruDavoraUSB";

class tInfo {
public:
    // Uses the user's default store unless given another one.
    explicit tInfo(std::shared_ptr<KeyStore> store = {});
    ~tInfo();

    // The key path below the user's root; empty until the program entry sets it.
    QString RegPath;

    QString ReturnVariableName(int Indx) const;
    QVariant ReturnVariableConst(int Indx) const;
    // The stored value; a missing value is stored with its default first. An empty variant when
    // RegPath is empty or the key cannot be opened. Throws ERegistryError for a value of the wrong
    // type or a settings file that cannot be read.
    QVariant ReturnVariable(int Indx);
    // Stores V converted to the setting's kind. Throws EConvertError when it cannot be converted
    // (nothing is written) and ERegistryError when the store cannot be written.
    void SetVariable(int Indx, const QVariant& V);

    KeyStore& store() const { return *m_store; }
    void setStore(std::shared_ptr<KeyStore> store);
    // True when the settings key does not exist yet (a first run).
    bool keyMissing() const;

private:
    std::shared_ptr<KeyStore> m_store;
};

// The one settings object of the program.
tInfo& Info();

// Text form of a setting value as the settings grid shows it ("True"/"False" for Booleans).
QString infoValueText(const QVariant& v);
