#include "file_device.h"

#include <fcntl.h>
#include <pappl/pappl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "access.h"

namespace printerapp {
namespace {

// The job the calling thread writes for.
struct DeviceJob {
    std::string printer;
    int id = 0;
};
thread_local std::optional<DeviceJob> deviceJob;

// An open file: device: the directory, and the job's file once written to.
struct FileDevice {
    std::string directory;
    std::string jobName;  // PAPPL's name for the device's user (the job's name)
    int fd = -1;
};

bool Open(pappl_device_t *device, const char *uri, const char *name) {
    std::string why;
    const auto directory = FileDeviceDirectory(uri, why);
    if (!directory) {
        papplDeviceError(device, "%s: %s.", uri, why.c_str());
        return false;
    }
    papplDeviceSetData(device, new FileDevice{*directory, name ? name : "job", -1});
    return true;
}

// Creates the job's file: O_EXCL, so an existing file (or a link planted in
// its place) is never written through; a name taken gets a numbered twin.
int Create(pappl_device_t *device, FileDevice &file) {
    // Without a job (never so for a job PAPPL prints): "job-0-NAME".
    std::string base = deviceJob ? JobFileName(deviceJob->printer, deviceJob->id, file.jobName)
                                 : JobFileName("job", 0, file.jobName);
    base.resize(base.size() - 4);  // ".prn"
    for (int twin = 0; twin < 100; ++twin) {
        std::string path = file.directory + "/" + base;
        if (twin) path += '.' + std::to_string(twin);
        path += ".prn";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0) papplDeviceError(device, "Cannot create %s: %s", path.c_str(), std::strerror(errno));
            return fd;
        }
    }
    papplDeviceError(device, "Cannot create a file for %s in %s: every name is taken.", base.c_str(),
                     file.directory.c_str());
    return -1;
}

ssize_t Write(pappl_device_t *device, const void *buffer, size_t bytes) {
    auto *file = static_cast<FileDevice *>(papplDeviceGetData(device));
    if (file->fd < 0 && (file->fd = Create(device, *file)) < 0) return -1;
    const auto *at = static_cast<const char *>(buffer);
    size_t left = bytes;
    while (left > 0) {
        const ssize_t n = write(file->fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            papplDeviceError(device, "Cannot write the job's file: %s", std::strerror(errno));
            return -1;
        }
        at += n;
        left -= std::size_t(n);
    }
    return static_cast<ssize_t>(bytes);
}

ssize_t Read(pappl_device_t *, void *, size_t) { return 0; }

void Close(pappl_device_t *device) {
    auto *file = static_cast<FileDevice *>(papplDeviceGetData(device));
    if (!file) return;
    if (file->fd >= 0) close(file->fd);
    delete file;
    papplDeviceSetData(device, nullptr);
}

pappl_preason_t Status(pappl_device_t *) { return PAPPL_PREASON_NONE; }

}  // namespace

void SetDeviceJob(std::string_view printer, int jobId) {
    deviceJob = DeviceJob{std::string(printer), jobId};
}

std::string JobFileName(std::string_view printer, int jobId, std::string_view jobName) {
    const auto plain = [](std::string_view text) {
        std::string name;
        for (char c : text.substr(0, 64)) {
            const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
            name += keep ? c : '_';
        }
        if (name.empty() || name[0] == '.') name.insert(name.begin(), '_');
        return name;
    };
    return plain(printer) + "-" + std::to_string(jobId) + "-" + plain(jobName) + ".prn";
}

}  // namespace printerapp

// PAPPL registers its device schemes through this the first time it lists or
// opens a device; its file: scheme is replaced by the one above.
extern "C" void papplDeviceAddScheme(const char *scheme, pappl_devtype_t dtype,
                                     pappl_devlist_cb_t list_cb, pappl_devopen_cb_t open_cb,
                                     pappl_devclose_cb_t close_cb, pappl_devread_cb_t read_cb,
                                     pappl_devwrite_cb_t write_cb,
                                     pappl_devstatus_cb_t status_cb, pappl_devid_cb_t id_cb) {
    if (scheme && std::strcmp(scheme, "file") == 0) {
        papplDeviceAddScheme2(scheme, dtype, nullptr, printerapp::Open, printerapp::Close,
                              printerapp::Read, printerapp::Write, printerapp::Status, nullptr,
                              nullptr);
        return;
    }
    papplDeviceAddScheme2(scheme, dtype, list_cb, open_cb, close_cb, read_cb, write_cb, status_cb,
                          nullptr, id_cb);
}
