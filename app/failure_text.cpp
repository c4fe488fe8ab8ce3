/*
 * Turns a caught exception into Chinese text for the user, leaving the exception's own message to
 * the callers, which show it beneath. Both public functions probe the dynamic type with
 * dynamic_cast on a pointer, so an exception of another type yields null and a general sentence
 * instead of a throw. failure_sentence maps the failure kind straight to a fixed sentence.
 * setting_sentence passes the variable's name and problem to problem_text, which hands the site
 * profile's variable to a helper of its own, because the same problem needs different advice
 * there.
 */
#include "failure_text.h"

#include "site/base/error.h"

namespace {

// A site profile's problems: the file's, or its keys', which the line below names.
QString profile_problem_text(site::SettingProblem problem) {
    using site::SettingProblem;
    // A closing clause: each message here ends in a full-width comma so that this completes its
    // sentence. A new message must do the same.
    static const char *const keep_builtin = "或者删除这个设置以使用内置的站点配置。";
    switch (problem) {
    case SettingProblem::unreadable:
        return QStringLiteral("找不到它指定的站点配置文件，或者无法读取。请检查路径，") +
               QString::fromUtf8(keep_builtin);
    case SettingProblem::not_a_file:
        return QStringLiteral("它指定的不是一个文件。请改为站点配置文件（JSON）的路径，") +
               QString::fromUtf8(keep_builtin);
    case SettingProblem::too_large:
        return QStringLiteral(
                   "它指定的文件太大，不是站点配置文件。请改为站点配置文件（JSON）的路径，") +
               QString::fromUtf8(keep_builtin);
    case SettingProblem::empty:
        return QStringLiteral("引号中没有路径。请在引号中写上站点配置文件的路径，") +
               QString::fromUtf8(keep_builtin);
    // Problems that are not about finding or opening the file end up here, and get the sentence
    // that sends the user to the line below for the faulty key.
    default:
        break;
    }
    return QStringLiteral("站点配置文件中有错误，下面一行指出了出错的键。请改正它，") +
           QString::fromUtf8(keep_builtin);
}

QString problem_text(const std::string &variable, site::SettingProblem problem) {
    using site::SettingProblem;
    // The name is tested before the problem, since unreadable, not_a_file, too_large and empty can
    // concern either file. For example, unreadable speaks of the site profile under this name and
    // of a certificate file under others.
    if (variable == "KELMORA_PROFILE")
        return profile_problem_text(problem);
    static const char *const keep_system_store = "或者删除这个设置以使用系统的证书。";
    switch (problem) {
    case SettingProblem::not_https:
        return QStringLiteral("网站地址必须以 https:// 开头。"
                              "请把它改成 https://主机名 或 https://主机名:端口。");
    case SettingProblem::has_path:
        return QStringLiteral("网站地址只能有主机名和端口，不能带路径、查询或末尾的斜杠。"
                              "请删去主机名或端口之后的部分。");
    case SettingProblem::has_user:
        return QStringLiteral("网站地址不能带用户名或密码。请删去“@”和它前面的部分。");
    case SettingProblem::bad_host:
        return QStringLiteral("网站地址中的主机名无效。请检查它的拼写；IPv6 地址要写在方括号中。");
    case SettingProblem::bad_port:
        return QStringLiteral("网站地址中的端口无效。端口必须是 1 到 65535 之间的数字。");
    // From here to empty, the file problems assume a certificate file without looking at the
    // variable's name again.
    case SettingProblem::unreadable:
        return QStringLiteral("找不到它指定的证书文件，或者无法读取。请检查路径，") +
               QString::fromUtf8(keep_system_store);
    case SettingProblem::not_a_file:
        return QStringLiteral("它指定的不是一个文件。请改为一个 PEM 格式证书文件的路径，") +
               QString::fromUtf8(keep_system_store);
    case SettingProblem::no_certificates:
        return QStringLiteral("它指定的文件中没有可用的 PEM 格式证书。"
                              "请改为一个 PEM 格式的证书文件，") +
               QString::fromUtf8(keep_system_store);
    case SettingProblem::too_large:
        return QStringLiteral("它指定的文件太大，不是证书文件。请改为一个 PEM 格式的证书文件，") +
               QString::fromUtf8(keep_system_store);
    case SettingProblem::empty:
        return QStringLiteral("引号中没有路径。请在引号中写上证书文件的路径，") +
               QString::fromUtf8(keep_system_store);
    // Listed in place of a default label, so that a compiler with switch warnings on can point out
    // an enumerator added later.
    case SettingProblem::other:
        break;
    }
    // The problem alone no longer tells which setting is meant, so the name picks the advice;
    // other names get the general address advice.
    if (variable == "SSL_CERT_FILE")
        return QStringLiteral("无法使用它指定的证书文件。请检查这个文件，") +
               QString::fromUtf8(keep_system_store);
    return QStringLiteral("网站地址无效。请把它改成 https://主机名 或 https://主机名:端口。");
}

} // namespace

QString failure_sentence(const std::exception &error) {
    const auto *site_error = dynamic_cast<const site::Error *>(&error);
    // An exception that is not a site::Error counts as other, and so shares the sentence after the
    // switch.
    switch (site_error ? site_error->failure() : site::Failure::other) {
    case site::Failure::unreachable:
        return QStringLiteral("无法连接到网站，请检查网络连接、代理设置和网站地址，或稍后再试。");
    case site::Failure::timed_out:
        return QStringLiteral("网站没有及时响应，请稍后再试。");
    case site::Failure::certificate_expired:
        return QStringLiteral("网站的证书不受信任：证书已过期或尚未生效。");
    case site::Failure::certificate_name:
        return QStringLiteral("网站的证书不受信任：证书是为其他名称签发的，与网站地址不符。");
    case site::Failure::certificate_issuer:
        return QStringLiteral(
            "网站的证书不受信任：证书的签发者未知，不在受信任的证书颁发机构之中。");
    case site::Failure::certificate_untrusted:
        return QStringLiteral("网站的证书不受信任。");
    case site::Failure::http_status:
        return QStringLiteral("网站返回了 HTTP 错误，而不是所请求的页面。");
    case site::Failure::unexpected_page:
        return QStringLiteral("网站返回的页面不是 Kelmora 能读取的页面，网站可能已经改版。");
    case site::Failure::page_refused:
        return QStringLiteral("网站返回的页面过大或超出了 Kelmora 的读取限制，已被拒绝。");
    case site::Failure::setting:
        return QStringLiteral("无法使用设置 SSL_CERT_FILE 指定的证书文件。");
    case site::Failure::other:
        break;
    }
    return QStringLiteral("读取网站时出错。");
}

QString setting_sentence(const std::exception &error) {
    const auto *setting = dynamic_cast<const site::SettingError *>(&error);
    if (!setting)
        return QStringLiteral("设置有误：请检查 KELMORA_SITE 和 SSL_CERT_FILE。");
    // Both values go into one arg call, which fills the places in a single pass: a "%2" inside the
    // first value would stay as it is.
    return QStringLiteral("设置 %1 有误：%2")
        .arg(QString::fromStdString(setting->variable()),
             problem_text(setting->variable(), setting->problem()));
}
