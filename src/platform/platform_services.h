#pragma once

// The registry of platform services: one shared object per service interface, looked up by
// the interface type (whose IID names it). Main thread only.

#include <QHash>
#include <QString>

#include <memory>
#include <stdexcept>

class TPlatformServices {
public:
    static TPlatformServices& Current();

    // Throws std::logic_error when the interface already has a service.
    template <class I>
    void AddPlatformService(std::shared_ptr<I> AService)
    {
        const QString id = QString::fromLatin1(I::IID);
        if (FServices.contains(id)) throw std::logic_error("Service already registered: " + id.toStdString());
        FServices.insert(id, std::shared_ptr<void>(std::move(AService)));
    }

    template <class I>
    void RemovePlatformService()
    {
        FServices.remove(QString::fromLatin1(I::IID));
    }

    // The service, or nullptr when none is registered.
    template <class I>
    std::shared_ptr<I> GetPlatformService() const
    {
        return std::static_pointer_cast<I>(FServices.value(QString::fromLatin1(I::IID)));
    }

    template <class I>
    bool SupportsPlatformService() const
    {
        return FServices.contains(QString::fromLatin1(I::IID));
    }

private:
    QHash<QString, std::shared_ptr<void>> FServices;
};
