#pragma once

#include <string>
#include <utility>
#include <vector>

// One row of the Info tab. The title names the row's kind ("Device", "CPU", "CL API", ...) and
// doubles as the dictionary key under which the page translates it.
class InfoItem
{
public:
    using Feature = std::pair<std::string, bool>;  // name, supported

    std::string title() const { return m_title; }
    std::string major() const { return m_major; }
    std::string minor() const { return m_minor; }
    const std::vector<Feature>& features() const { return m_features; }

    void setTitle(std::string title) { m_title = std::move(title); }
    void setMajor(std::string major) { m_major = std::move(major); }
    void setMinor(std::string minor) { m_minor = std::move(minor); }
    void addFeature(std::string name, bool supported)
    {
        m_features.emplace_back(std::move(name), supported);
    }

private:
    std::string m_title;
    std::string m_major;
    std::string m_minor;
    std::vector<Feature> m_features;
};
