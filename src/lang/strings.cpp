/*
 * Holds each window's captions as rows of objectName, English text and Chinese text, and hands
 * them out by window. CaptionTable maps a CaptionWindow to its row table, and column turns a table
 * into the (control, text) list that ApplyCaptions writes onto a window, taking one language
 * column. Which list a Set...Captions function returns depends on the language the configuration
 * reports through InChinese and InEnglish: three windows get captions in both languages, the rest
 * only in Chinese, and an empty list leaves a window's own texts. Rows that name no control carry
 * message texts read one at a time through CaptionFor. ReasonText turns the English reasons of
 * lower layers into Chinese by matching them against the kReasons patterns.
 */
#include "lang/strings.h"

#include "config/loadconfig.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <vector>

namespace ups {

// A macro as well as the constant below, so the Infors(7) row can join it to another string
// literal at compile time; its Chinese cell comes out as the same text plus a trailing space. It
// is undefined after the tables, so it reaches no further than this file.
#define MAKER_WEB "www.korven.example"

// The same text as the macro, for code outside this file, which cannot see the macro.
const char* const kMakerWeb = MAKER_WEB;

namespace {

// One row per caption; kept as written so the columns stay readable.
// clang-format off
constexpr CaptionRow kPanel[] = {
    {"mnuSystem", "System(&S)", "系统(&S)"},
    // Said once in the event list at the first start.
    {"FirstStartWritten", "Settings written to %1", "设置已写入 %1"},
    {"FirstStartDetect", "Detect: %1", "检测：%1"},
    {"mnuShutdown", "Shutdown Server Now", "立即关闭系统"},
    {"mnuHide", "Hide Panel", "隐藏监控界面"},
    {"mnuExitUps", "Exit UPS", "退出监控"},
    {"mnuconfig", "Configuration(&C)", "设置(&C)"},
    {"mnuGeneral", "General Settings", "基本设置"},
    {"mnuShedule", "Shedule", "日程设置"},
    {"mnuShutPts", "Shutdown Parameters", "关机参数设置"},
    {"mnuShutSet", "Shutdown Sequence Setting", "自动保存设置"},
    {"mnuBroad", "Broadcast Setting", "电子邮件设置"},
    {"mnuVw", "View(&V)", "视图(&V)"},
    {"mnuMon", "PowerMonitor", "图形监控"},
    {"mnuCircle", "Circle", "仪表监控"},
    {"mnuData", "Data", "数据监控"},
    {"mnuRec", "Record(&R)", "记录(&R)"},
    {"mnuRecData", "UPS Date", "数据记录"},
    {"mnuEvent", "Event Log", "事件记录"},
    {"mnuClosefiles", "Close Files", "文件保存记录"},
    {"mnuDiag", "Diagnostics(&D)", "控制(&D)"},
    {"mnuSelftest", "Initiate UPS Self Test ", "UPS自检"},
    {"mnuRuntime", "Initiate Run Time Calibration", "电池校正"},
    {"AskCalibration",
     "Run time calibration discharges the battery deeply, and the load has less backup until it has recharged. "
     "Start it now?",
     "电池校正会使电池深度放电，充电完成前后备时间较短。现在开始吗？"},
    {"AskYes", "Yes", "是"},
    {"AskNo", "No", "否"},
    {"mnuSPfail", "Simulate Power Failure", "模拟断电"},
    {"mnuTestAlarm", "UPS Beep On/Off", "开/关 蜂鸣器"},
    {"mnuBypass", "Puts UPS On Bypass ", "UPS旁路"},
    // Tip of the Diagnostics items while the UPS is read over the network.
    {"NetworkNoCommands", "The UPS is read from a network UPS server: commands are left to the machine it is attached to.",
     "UPS由网络UPS服务器读取：命令由连接UPS的计算机发出。"},
    // Diagnostics items sent to the network UPS server: why greyed, and its refusals.
    {"RemoteCommandsWatch",
     "Commands go to the network UPS server only from a secondary whose user has the right to send them.",
     "只有以从属身份登录且用户有权发送命令时，命令才会发往网络UPS服务器。"},
    {"RemoteCommandsWaiting", "The network UPS server has not yet said which commands it offers for this UPS.",
     "网络UPS服务器尚未告知它为此UPS提供哪些命令。"},
    {"RemoteCommandNotListed", "The network UPS server does not offer this command for this UPS.",
     "网络UPS服务器没有为此UPS提供此命令。"},
    {"RemoteCommandTitle", "UPS command", "UPS命令"},
    {"RemoteRefusedAccess", "The network UPS server refused %1: the user %2 has no right to send it (%3).",
     "网络UPS服务器拒绝了%1：用户%2无权发送此命令（%3）。"},
    {"RemoteRefusedUnsupported", "The network UPS server refused %1: the UPS does not support it (%2).",
     "网络UPS服务器拒绝了%1：UPS不支持此命令（%2）。"},
    {"RemoteRefusedFailed", "The network UPS server could not send %1 to the UPS now (%2).",
     "网络UPS服务器现在无法将%1发送给UPS（%2）。"},
    {"RemoteRefusedOther", "The network UPS server refused %1 (%2).", "网络UPS服务器拒绝了%1（%2）。"},
    {"RemoteCommandLost", "The connection to the network UPS server was lost before it answered %1: the command may not have been carried out.",
     "网络UPS服务器回答%1之前连接已断开：此命令可能未执行。"},
    {"mnuAbout", "About", "关于"},
    {"mnuHelp", "Index", "内容"},
    {"mnuHp", "Help", "帮助"},
    {"Label1", "UPS State：", "UPS状态："},
    {"Infors(0)", "UPS Model：", "UPS型号："},
    {"Infors(1)", "Part#：", "制造商："},
    {"Infors(2)", "Internet：", "服务网："},
    {"Infors(3)", "Revision：", "版本："},
    {"Infors(4)", "System Information", "系统信息"},
    {"Infors(7)", MAKER_WEB, MAKER_WEB " "},
    {"Label18", "PowerMonitor", "电源监控"},
    {"DataLb(0)", "Now：", "当前值："},
    {"DataLb(3)", "Now：", "当前值："},
    {"DataLb(1)", "Min：", "最小值："},
    {"DataLb(4)", "Min：", "最小值："},
    {"DataLb(2)", "Max：", "最大值："},
    {"DataLb(5)", "Max：", "最大值："},
    {"DataLb(6)", "Input Vol. V", "输入电压 V"},
    {"DataLb(7)", "Output Vol. V", "输出电压 V"},
    {"DataLb(8)", "Load %", "负载 %"},
    {"DataLb(9)", "Batt. Charge %", "电池 %"},
    {"DataLb(10)", "Frequency Hz", "频率 Hz"},
    {"DataLb(11)", "Temperature C", "温度 C"},
    {"PicName(0)", "Input Vol. [V]", "输入电压 [V]"},
    {"PicName(1)", "Output Vol. [V]", "输出电压 [V]"},
    {"PicName(2)", "Load [%]", "负载 [%]"},
    {"PicName(3)", "Batt. Charge [%]", "电池 [%]"},
    {"PicName(4)", "Frequency [Hz]", "频率 [Hz]"},
    {"PicName(5)", "Temperature [C]", "温度 [C]"},
    // Not controls: the footer shows them, and the tray tooltip, while the
    // logs cannot be written / an address cannot be listened on (%1).
    {"LogWarning", "Attention! The logs cannot be written!", "注意！记录无法写入！"},
    {"ListenWarning", "Attention! The network server cannot listen on %1!", "注意！网络服务器无法在 %1 监听！"},
    {"SettingWarning", "Attention! Power.INI: %1 not used (see the journal)!", "注意！Power.INI 中的 %1 未被使用（见日志）！"},
    // Events of the network server, for the event list and log; %1 is user@address.
    {"FsdSet", "FSD set by %1", "%1 发出强制关机（FSD）"},
    {"TurnOffBy", "UPS turn-off ordered by %1", "%1 下令关闭UPS输出"},
    // %1 is the file and what is wrong with it.
    {"TlsRefused", "TLS not offered: %1", "不提供 TLS 加密：%1"},
    // The Data view's line under the grid; %1 as the tray tip writes it.
    {"DataRuntime", "Battery runtime left: %1", "电池剩余供电时间：%1"},
};

// With kPanel and kAbout, one of the three tables that bilingual applies in English too, so these
// rows replace the window's design texts in either language.
constexpr CaptionRow kConfirm[] = {
    {"Label1", "Do you want to shutdown the computer?", "你想关闭系统吗？"},
    {"OKButton", "YES", "确定"},
    {"CancelButton", "CANCEL", "取消"},
};

// lblDescription holds its line breaks as \r\n inside the caption itself, so the label shows it on
// several lines without any layout code.
constexpr CaptionRow kAbout[] = {
    {"lblTitle", "UPS Monitor", "UPS监控软件"},
    {"lblVersion", "Version：", "版本："},
    {"lblDescription",
     "Copyright (C) KORVEN. All rights reserved.\r\n"
     "Tel: 800-555-0100\r\n"
     "Fax: 800-555-0101\r\n",
     "KORVEN UPS监控软件 V3.0 由KORVEN开发，如果您对本产品有任何问题或意见，请随时与我们联络。\r\n"
     "电话：800-555-0100\r\n"
     "传真：800-555-0101\r\n"},
    {"lblDisclaimer",
     "Warning: this computer program is protected by copyright law and international treaties. "
     "Unauthorized reproduction or distribution of this program, or any portion of it, may result "
     "in severe civil and criminal penalties.",
     "警告：本计算机程序受著作权法及国际条约保护。未经授权擅自复制或传播本程序的全部或任何部分，"
     "可能导致严重的民事和刑事处罚。"},
};

// Applied to the window only in Chinese (chineseOnly); in English the window keeps the texts it
// was built with. Rows such as TestRunning or DetectFound name no control, so ApplyCaptions skips
// them, and the window fetches them with CaptionFor and fills %1 and %2 with QString::arg. The
// placeholders are numbered, so the columns may order them differently: DetectRunning reads
// "Trying %1 on %2…" in English and puts %2 first in Chinese, yet arg(a, b) still places a at %1
// and b at %2 in both.
constexpr CaptionRow kGeneral[] = {
    {"Label2", "UPS Model:", "UPS型号："},
    {"Label1", "Communications Port:", "UPS通信端口："},
    {"Label3", "Record UPS data :", "UPS记录数据："},
    {"Label4", "Choose The Language:", "选择语言："},
    {"Label5", "Pop-up Warning:", "弹出警告窗口："},
    {"Check1", "Enable", "允许"},
    {"Label6", "Desktop Notifications:", "桌面通知："},
    {"Check2", "Enable", "允许"},
    {"Command1", "Send test notification", "发送测试通知"},
    {"Command2", "OK", "确定"},
    {"Command3", "Cancel", "取消"},
    {"IntervalWhy", "A number of minutes above 0 followed by \" Minutes\", for example \"2 Minutes\".",
     "大于0的分钟数加上\" Minutes\"，例如\"2 Minutes\"。"},
    {"IntervalTooLarge", "Record UPS data: at most %1 minutes.", "UPS记录数据：最多%1分钟。"},
    {"Label8", "Device:", "设备："},
    {"Command4", "Test connection", "测试连接"},
    {"DeviceDefault", "(the port's usual device)", "（端口的默认设备）"},
    {"DeviceUsb", "USB unit: %1", "USB设备：%1"},
    {"TestRunning", "Testing %1…", "正在测试 %1…"},
    {"TestAnswered", "The UPS answered: %1", "UPS回答：%1"},
    {"TestIdentity", "model %1", "型号 %1"},
    {"TestReading", "input %1 V", "输入 %1 V"},
    {"TestUndecoded", "a reply this model does not send: %1", "此型号不会发出的回答：%1"},
    {"TestJoin", ", ", "，"},
    {"TestNoAnswer", "no answer in 2 s: check the cable and the model", "2秒内无回答：请检查电缆和型号"},
    {"TestPermission", "permission denied: add your user to the group dialout and log in again",
     "权限不足：请将您的用户加入dialout组后重新登录"},
    {"TestBusy", "busy: another program holds it", "忙：另一个程序正在使用它"},
    {"TestMissing", "no such device: check that it is plugged in", "没有此设备：请检查是否已插好"},
    {"TestOther", "cannot be opened: %1", "无法打开：%1"},
    {"TestUsb", "USB: the monitor talks to the unit itself; nothing to test here.", "USB：监控程序直接与设备通信，此处无需测试。"},
    {"TestNotUnderstood", "no reply this model understands (got %1 bytes: %2)", "没有此型号能读懂的回答（收到%1字节：%2）"},
    {"TestStatusRead", "status understood", "状态回答可读"},
    {"Command5", "Detect", "自动检测"},
    {"DetectCancel", "Cancel", "取消"},
    {"DetectUsbRunning", "Looking for the USB unit…", "正在查找USB设备…"},
    {"DetectRunning", "Trying %1 on %2…", "正在尝试 %2 上的 %1…"},
    {"DetectFound", "%1 on %2: %3", "%2 上的 %1：%3"},
    {"DetectFoundBare", "%1 on %2", "%2 上的 %1"},
    {"DetectNothing", "No UPS answered. Tried: %1", "没有UPS回答。已尝试：%1"},
    {"DetectCancelled", "Detect cancelled. Tried: %1", "已取消自动检测。已尝试：%1"},
    {"DetectTimedOut", "Detect stopped after 30 s. Tried: %1", "自动检测30秒后停止。已尝试：%1"},
    {"DetectTriedNone", "nothing", "无"},
    {"TriedSilent", "%1 (no answer)", "%1（无回答）"},
    {"TriedBusy", "%1 (busy: another program holds it)", "%1（忙：另一个程序正在使用它）"},
    {"TriedPermission", "%1 (permission denied: add your user to the group dialout)", "%1（权限不足：请将用户加入dialout组）"},
    {"TriedMissing", "%1 (not there)", "%1（不存在）"},
    {"TriedUnusable", "%1 (cannot be opened)", "%1（无法打开）"},
    {"PortWhy",
     "Communications Port: choose USB, COM1 to COM4, Network (NUT), or a device from the list (it is stored as a COM "
     "name).",
     "UPS通信端口：请选择USB、COM1至COM4、网络（NUT）或列表中的设备（以COM名称保存）。"},
    // The port item of a UPS read from a network UPS server ([Remote] in Power.INI).
    {"PortNetwork", "Network (NUT)", "网络（NUT）"},
    {"LabelServer", "Server:", "服务器："},
    {"LabelUps", "UPS name:", "UPS名称："},
    {"LabelUser", "User:", "用户："},
    {"LabelPassword", "Password:", "密码："},
    {"LabelRole", "Role:", "角色："},
    {"PasswordKept", "(kept as stored)", "（保持已保存的密码）"},
    {"RoleWatch", "Watch only", "仅监视"},
    {"RoleSecondary", "Secondary: shut down with the UPS", "从属机：随UPS关机"},
    {"ServerWhy", "Server: host or host:port; an IPv6 address in brackets, [fd00::5]:3493.",
     "服务器：主机或主机:端口；IPv6地址写在方括号中，例如[fd00::5]:3493。"},
};

// The same control names (Label1, Command2, Command3) recur in other tables; each table is applied
// under its own window as root, and ApplyCaptions searches only inside that root, so they do not
// collide.
constexpr CaptionRow kShutPara[] = {
    {"Label1", "If low battery occurs,Commence shutdwon sequence in:", "当电池电压低后出现，在此时间后关闭系统："},
    {"Label3", "Time needed for shutdown sequence before UPS turns off:", "在UPS停机前关闭操作系统所需要的时间："},
    {"Label5", "Pop-up warning message every:", "弹出报警信息窗时间间隔："},
    {"Label7", "After AC failure,Commence computer shutdown sequence in:", "当市电故障时，在此时间关闭计算机系统："},
    {"Label2", "Mins", "分"},
    {"Label4", "Mins", "分"},
    {"Label6", "Mins", "分"},
    {"Label8", "Mins", "分"},
    {"Label9", "When the battery runtime estimate falls below:", "当电池剩余供电时间估计低于："},
    {"Label10", "Mins (empty: off)", "分（空：不用）"},
    {"Command2", "OK", "确定"},
    {"Command3", "Cancel", "取消"},
    {"RuntimeWhy", "Minutes of battery runtime, 1 to 1440, or empty to leave it off",
     "电池剩余供电分钟数，1至1440，留空则不用"},
    {"DelayRange", "The UPS turn-off delay must be .2 to .9 or 1 to 10 minutes: a UPS reads no other value.",
     "UPS关闭延时必须是0.2至0.9分钟或1至10分钟：UPS不接受其他数值。"},
    {"NumberWhy", "Minutes, a number such as 1 or 0.5 (not negative).", "分钟数，例如1或0.5（不能为负数）。"},
    {"ZeroWhy", "must be more than 0 minutes.", "必须大于0分钟。"},
    {"TooLargeWhy", "must be at most %1 minutes.", "最多为%1分钟。"},
};

// Rows whose name matches no control in the window change nothing when the table is applied; they
// can still be read with CaptionFor.
constexpr CaptionRow kShutSeq[] = {
    {"Check1", "Optional command file to execute", "关机前欲执行的外部命令"},
    {"Check2", "AutoSave application files", "自动保存所有打开的文件"},
    {"Check3", "Shutdown operating system", "关闭操作系统"},
    {"Check4", "Turn off UPS", "关闭UPS的输出"},
    {"Check5", "Display closed files Record on restart", "在监控软件重新启动时显示上次关闭的文档"},
    {"Command2", "OK", "确定"},
    {"Command3", "Cancel", "取消 "},
    {"Label1", "Shut down by:", "关闭方式："},
    {"PowerOff", "Power off", "关机"},
    {"Hibernate", "Hibernate", "休眠"},
    {"Checking", "Checking that this computer can be powered off...", "正在检查本机能否关机……"},
    {"NotReady", "Power-off will not work:", "无法自动关机："},
};

// ServerSaid begins with a space in English but not in Chinese, where the full-width bracket needs
// none, so it can be appended straight after a Why text in either language.
constexpr CaptionRow kBroadcast[] = {
    {"Check1", "Enable Email", "允许电子邮件"},
    {"Label2", "E-Mail server IP address:", "电子邮件地址："},
    {"Label3", "Event", "事件"},
    {"Label4", "Send to E-Mail address", "发送到电子邮件"},
    {"Label5", "AC Failure:", "市电中断："},
    {"Label6", "UPS Battery low:", "电池电压低："},
    {"Label1", "AC Power restored:", "市电恢复："},
    {"Label7", "Recovered from low battery:", "电池电压低恢复："},
    {"Label8", "Impending scheduled shutdown:", "执行关闭系统："},
    {"Label9", "Scheduled shutdown cancelled:", "取消关闭系统："},
    {"Label10", "Battery bad:", "电池故障："},
    {"Command2", "OK", "确定"},
    {"Command3", "Cancel", "取消"},
    {"Frame1", "Mail server", "邮件服务器"},
    {"Label11", "Server:", "服务器："},
    {"Label12", "Port:", "端口："},
    {"Label13", "Security:", "加密方式："},
    {"Label14", "Sender address:", "发件人地址："},
    {"Label15", "User name:", "用户名："},
    {"Label16", "Password:", "密码："},
    {"Command1", "Send test mail", "发送测试邮件"},
    // Texts the mail window writes while it runs (%1, %2 filled in).
    {"PasswordKept", "(unchanged)", "（未更改）"},
    {"PasswordKeychain", "The password is kept in the desktop's secret store.", "密码已保存在桌面的密钥库中。"},
    {"PasswordFile", "No secret store is running: the password is kept in %1, readable only by you.",
     "没有运行密钥库：密码保存在 %1，仅您本人可读。"},
    {"PasswordFailed", "The password could not be saved: %1", "无法保存密码：%1"},
    {"TestSending", "Sending…", "正在发送…"},
    {"TestSent", "Sent. The server answered: %1", "已发送。服务器回答：%1"},
    {"TestFailed", "Not sent: %1", "未发送：%1"},
    {"TestMailBody", "This is a test mail from the UPS monitor.", "这是UPS监控程序发出的测试邮件。"},
    {"MailFooter", "Computer: %1, time of the event: %2", "计算机：%1，事件时间：%2"},
    // Why a mail did not go, in the test's answer, the event list and the
    // tray tip (%1 the server, or the user for WhyNoPassword).
    {"WhySettings", "the mail settings are not complete", "邮件设置不完整"},
    {"WhyPlainRemote", "security none is only for a server on this machine: choose starttls or tls",
     "加密方式 none 只用于本机上的服务器：请选择 starttls 或 tls"},
    {"WhyNoPassword", "no password is stored for the user %1", "没有保存用户 %1 的密码"},
    {"WhyUnreachable", "the server %1 cannot be reached", "无法连接邮件服务器 %1"},
    {"WhySecure", "no secure connection to %1", "无法与 %1 建立加密连接"},
    {"WhyLogin", "%1 refused the login", "%1 拒绝登录"},
    {"WhyRefused", "%1 refused the mail", "%1 拒绝了邮件"},
    {"WhyOther", "the mail could not be handed to %1", "邮件未能交给 %1"},
    {"ServerSaid", " (server: %1)", "（服务器：%1）"},
    // Why OK keeps the window open while mail is on.
    {"BadRecipient", "The recipient address \"%1\" is not an e-mail address such as name@example.org.",
     "收件人地址\"%1\"不是电子邮件地址（例如 name@example.org）。"},
    {"BadServer", "Server: give the name or address of the mail server.", "服务器：请填写邮件服务器的名称或地址。"},
    {"BadPort", "Port: \"%1\" is not a number from 1 to 65535.", "端口：\"%1\"不是1至65535之间的数字。"},
    {"BadSender", "Sender address: \"%1\" is not an e-mail address such as ups@example.org.",
     "发件人地址：\"%1\"不是电子邮件地址（例如 ups@example.org）。"},
};

// Buttons only: the window's other texts are not captioned from this table.
constexpr CaptionRow kSchedule[] = {
    {"Command2", "View Date", "显示日历"},
    {"Command3", "Add", "增加"},
    {"Command4", "Remove", "移除"},
    {"Command8", "Del All", "清除"},
    {"Command5", "OK", "确定"},
    {"Command1", "Cancel", "取消"},
};

// MinutesWhy names no control; like the other Why rows it is read with CaptionFor, not applied by
// objectName.
constexpr CaptionRow kTask[] = {
    {"Frame1", "Action", "任务"},
    {"Frame2", "Frequency", "频次"},
    {"Label1", "Time", "时间"},
    {"Label2", "Mins", "分"},
    {"Option1", "Turn On UPS", "启动UPS"},
    {"Option2", "Shutdown Operating System and UPS", "关闭操作系统并停止UPS"},
    {"Option3", "UPS Self_Test Unit Battery Low", "UPS自我测试到电池低电压报警"},
    {"Option4", "UPS Self-Test for 10 Secs", "UPS自我测试10秒钟"},
    {"Option5", "UPS Self Test", "UPS自我测试"},
    {"MinutesWhy", "A self-test runs 1 to 9 minutes.", "自我测试时间为1至9分钟。"},
    {"Option6", "Once", "一次"},
    {"Option7", "Daily", "每日"},
    {"Option8", "Weekly", "每周"},
    {"Option9", "Monthly", "每月"},
    {"Command5", "OK", "确定"},
    {"Command1", "Cancel", "取消"},
};

// The smallest table: the calendar window gets only its two buttons captioned.
constexpr CaptionRow kCalendar[] = {
    {"Command1", "Select", "选择"},
    {"Command2", "Cancel", "取消"},
};

// Yes and No appear here and again in the event and closed-files tables, because CaptionFor
// searches only the one window's table it is given.
constexpr CaptionRow kDataRecord[] = {
    {"Label1(0)", "Date", "日期"},
    {"Label1(1)", "Time", "时间"},
    {"Label1(2)", "In V.", "输入电压"},
    {"Label1(3)", "Out V.", "输出电压"},
    {"Label1(4)", "Freq.", "频率"},
    {"Label1(5)", "Load", "负载"},
    {"Label1(6)", "Batt.", "电池"},
    {"Label1(7)", "Temp.", "温度"},
    {"Command1", "Clear", "清除"},
    {"Command2", "Cancel", "取消"},
    // The readings chart beside the list, and the question before Clear.
    {"TabList", "Records", "记录"},
    {"TabChart", "Chart", "图表"},
    {"ZoomDay", "Day", "日"},
    {"ZoomWeek", "Week", "周"},
    {"ZoomMonth", "Month", "月"},
    {"Pane(0)", "Voltage [V]", "电压 [V]"},
    {"Pane(1)", "Load [%]", "负载 [%]"},
    {"Pane(2)", "Battery [V]", "电池 [V]"},
    {"Pane(3)", "Temperature [C]", "温度 [C]"},
    {"Outage", "Utility failure", "市电中断"},
    {"NoData", "No readings recorded this month", "本月没有数据记录"},
    {"ClearAsk", "Delete all readings recorded this month?", "删除本月的全部数据记录吗？"},
    {"Yes", "Yes", "是"},
    {"No", "No", "否"},
    // Save: the month's rows as comma-separated values.
    {"Command3", "Save", "保存"},
    {"SaveFailed", "The file could not be written: %1", "文件无法写入：%1"},
};

// Hours, Minutes and Seconds format durations; kTrayTip has its own Minutes row with a different
// Chinese text, and each lookup gets the one of the window it names.
constexpr CaptionRow kEventRecord[] = {
    {"Label1(0)", "Date", "日期"},
    {"Label1(1)", "Time", "时间"},
    {"Label1(2)", "Events", "事件"},
    {"Command1", "Clear", "清除"},
    {"Command2", "Cancel", "取消"},
    {"ClearAsk", "Delete all events logged this month?", "删除本月的全部事件记录吗？"},
    {"Yes", "Yes", "是"},
    {"No", "No", "否"},
    {"Command3", "Save", "保存"},
    {"SaveFailed", "The file could not be written: %1", "文件无法写入：%1"},
    // The Summary tab: the outage history of every month file.
    {"TabList", "Events", "事件"},
    {"TabSummary", "Summary", "摘要"},
    {"LastOutage", "Last outage: %1, %2, %3", "上次停电：%1，%2，%3"},
    {"NoOutage", "No utility failure logged", "没有市电中断记录"},
    {"Recent", "Since yesterday 18:00", "自昨天18:00以来"},
    {"NoRecent", "No events", "没有事件"},
    {"Month", "Month", "月份"},
    {"Failures", "Failures", "中断次数"},
    {"OnBattery", "On battery", "电池供电"},
    {"Longest", "Longest", "最长"},
    {"SinceFirst", "Since %1", "自%1以来"},
    {"EndRestored", "restored", "市电恢复"},
    {"EndShutdown", "shut down", "已关机"},
    {"EndLowBattery", "low battery", "电池电压低"},
    {"EndUnknown", "monitor stopped", "监控中止"},
    {"EndOngoing", "ongoing", "仍在进行"},
    {"EndPowerOffFailed", "power-off failed", "关机失败"},
    {"Hours", "%1 h", "%1 小时"},
    {"Minutes", "%1 min", "%1 分"},
    {"Seconds", "%1 s", "%1 秒"},
};

// ClearAsk with Yes and No here are the texts a confirmation before Clear can take, as in the two
// record tables above.
constexpr CaptionRow kClosedFiles[] = {
    {"Label1", "Close Application", "关闭的应用程序"},
    {"Label2", "Files Save as", "文件另存为"},
    {"Command5", "Clear", "清除"},
    {"Command1", "Cancel", "取消"},
    {"ClearAsk", "Clear the record of closed files? It cannot be undone.", "清除关闭文件记录？此操作无法撤销。"},
    {"Yes", "Yes", "是"},
    {"No", "No", "否"},
};

// The help window; %1 is a file's path.
constexpr CaptionRow kHelp[] = {
    {"Contents", "Contents", "目录"},
    {"Back", "Back", "后退"},
    {"Forward", "Forward", "前进"},
    {"FindLabel", "Find:", "查找："},
    {"FindNext", "Next", "下一个"},
    {"FindPrevious", "Previous", "上一个"},
    {"Missing", "The help file %1 is missing.", "帮助文件 %1 不存在。"},
    {"MissingHint", "Reinstall the program, or copy the help folder of the program back in place.",
     "请重新安装本软件，或把软件的 help 文件夹复制回原处。"},
    {"NotFound", "Not found", "未找到"},
};

// The readings the tray icon's tip shows under the state line; %1 is the
// reading as the panel writes it.
constexpr CaptionRow kTrayTip[] = {
    {"Utility", "Utility: %1 V", "市电：%1 V"},
    {"Battery", "Battery: %1 %", "电池：%1 %"},
    {"Load", "Load: %1 %", "负载：%1 %"},
    // The battery runtime estimate, learned or from the datasheet.
    {"Runtime", "Runtime: %1", "剩余时间：%1"},
    {"Minutes", "%1 min", "%1 分钟"},
    {"Seconds", "%1 s", "%1 秒"},
    {"RuntimeUnknown", "—", "—"},
    // Exit Monitor (tray or panel) while the shutdown sequence runs.
    {"ExitAsk",
     "The shutdown sequence is running. Exit the monitor once its remaining steps (the UPS turn-off, the power-off) "
     "have run?",
     "关机程序正在运行。是否在其余步骤（关闭UPS、关机）完成后退出监控？"},
    {"ExitYes", "Exit when done", "完成后退出"},
    {"ExitNo", "Keep monitoring", "继续监控"},
};

// Language holds a language code (en or zh) rather than a caption, and OtherLanguage names the
// other language in that language's own script, so each column points to the other.
constexpr CaptionRow kWebPage[] = {
    {"Language", "en", "zh"},
    {"OtherLanguage", "中文", "English"},
    {"Link", "UPS link：", "UPS连接："},
    {"LinkUp", "connected", "已连接"},
    {"LinkLost", "lost", "已断开"},
    {"BatteryVolts", "Battery voltage：", "电池电压："},
    // %1 the volts of one cell
    {"PerCell", "%1 V a cell", "每节 %1 V"},
    {"Countdown", "Shutdown countdown：", "关机倒计时："},
    {"NoCountdown", "none", "无"},
    {"Events", "Events this month", "本月事件"},
    {"Today", "Today's readings", "今日数据"},
    {"ChartOutage", "utility failure", "市电中断"},
    {"NoReadings", "No readings logged today", "今天没有数据记录"},
    {"Outages", "Outage history", "停电记录"},
    {"Live", "live", "实时"},
    {"Stale", "reconnecting…", "正在重新连接…"},
};

// Reasons the lower layers give in English (why the computer cannot be
// powered off, why a power-off failed), matched whole; %n stands for any
// text, itself looked up again. The system's and servers' own words stay.
constexpr CaptionRow kReasons[] = {
    {"NoBus", "no system bus (%1)", "无法连接系统总线（%1）"},
    {"NotReachable", "not reachable", "无法连接"},
    {"NeedsPassword", "%1 needs a password this monitor cannot give: %2", "%1 需要本监控程序无法提供的密码：%2"},
    {"NotAvailable", "%1 is not available on this machine", "%1 在本机上不可用"},
    {"NotAllowed", "%1 is not allowed (%2): %3", "%1 不被允许（%2）：%3"},
    {"PolkitFix", "allow it with polkit (the example rule 50-upsmonitor-poweroff.rules), or put a shut.exe in %1",
     "请用 polkit 允许（示例规则 50-upsmonitor-poweroff.rules），或在 %1 中放入 shut.exe"},
    {"PutHelper", "%1: put a shut.exe in %2", "%1：请在 %2 中放入 shut.exe"},
    {"HibernateInstead", "logind Hibernate answers \"%1\": the machine will be powered off instead",
     "logind Hibernate 的回答是“%1”：将改为关闭本机电源"},
    {"HelperNotStarted", "shut.exe could not be started: %1", "shut.exe 无法启动：%1"},
    {"HelperCrashed", "shut.exe crashed", "shut.exe 崩溃"},
    {"HelperCode", "shut.exe ended with code %1", "shut.exe 结束，代码为 %1"},
    {"HelperNotExecutable", "%1 is not an executable file (chmod +x it, or remove it to power off through logind)",
     "%1 不是可执行文件（请 chmod +x，或删除它以通过 logind 关机）"},
};

#undef MAKER_WEB
// clang-format on

Captions column(std::span<const CaptionRow> rows, bool chinese)
{
    // Builds one language's list from a table; an empty span gives an empty list.
    Captions out;
    // Reserves the row count at once, so appending never reallocates.
    out.reserve(static_cast<qsizetype>(rows.size()));
    // The tables are UTF-8 literals, so each cell is read with fromUtf8; the control names are
    // plain ASCII and read the same either way.
    for (const CaptionRow& r : rows)
        out.append({QString::fromUtf8(r.control), QString::fromUtf8(chinese ? r.chinese : r.english)});
    // Rows keep the table's order, duplicates included.
    return out;
}

// Thin wrappers over the configuration's language answers; neither may be true, and then no window
// is given captions.
bool isChinese() { return InChinese(); }
bool isEnglish() { return InEnglish(); }

// The three windows whose design captions may be overwritten in English too.
Captions bilingual(CaptionWindow w)
{
    // Chinese is checked first, so it wins if both answers were true.
    if (isChinese())
        return column(CaptionTable(w), true);
    // English: the three bilingual windows get their English column written over their design
    // texts.
    if (isEnglish())
        return column(CaptionTable(w), false);
    // Neither language: an empty list, and ApplyCaptions then changes nothing.
    return {};
}

// In English this returns nothing, so the window keeps the English it was built with.
Captions chineseOnly(CaptionWindow w) { return isChinese() ? column(CaptionTable(w), true) : Captions{}; }

}  // namespace

// Returns a view of a static table: it stays valid for the life of the program and may be kept.
std::span<const CaptionRow> CaptionTable(CaptionWindow w)
{
    // Every enumerator has its own case, so a new CaptionWindow needs a row table and a case here.
    switch (w) {
    case CaptionWindow::Panel: return kPanel;
    case CaptionWindow::Confirm: return kConfirm;
    case CaptionWindow::About: return kAbout;
    case CaptionWindow::General: return kGeneral;
    case CaptionWindow::ShutPara: return kShutPara;
    case CaptionWindow::ShutSeq: return kShutSeq;
    case CaptionWindow::Broadcast: return kBroadcast;
    case CaptionWindow::ClosedFiles: return kClosedFiles;
    case CaptionWindow::Schedule: return kSchedule;
    case CaptionWindow::Task: return kTask;
    case CaptionWindow::Calendar: return kCalendar;
    case CaptionWindow::DataRecord: return kDataRecord;
    case CaptionWindow::EventRecord: return kEventRecord;
    case CaptionWindow::TrayTip: return kTrayTip;
    case CaptionWindow::Help: return kHelp;
    case CaptionWindow::WebPage: return kWebPage;
    case CaptionWindow::Reasons: return kReasons;
    }
    // Reached only for a value outside the enumerators (such as one cast from an int): an empty
    // span, from which column gives an empty list and CaptionFor finds nothing.
    return {};
}

// Titles are English in both languages; they do not come from the tables and do not depend on
// InChinese.
QString WindowTitle(CaptionWindow w)
{
    switch (w) {
    case CaptionWindow::Panel: return QStringLiteral("KORVEN MONITOR");
    case CaptionWindow::Confirm: return QStringLiteral("UPS Monitor");
    case CaptionWindow::About: return QStringLiteral("About Monitor");
    case CaptionWindow::General: return QStringLiteral("General Setting");
    case CaptionWindow::ShutPara: return QStringLiteral("Shutdown Parameter");
    case CaptionWindow::ShutSeq: return QStringLiteral("Shutdown Setting");
    case CaptionWindow::Broadcast: return QStringLiteral("Broadcast");
    case CaptionWindow::ClosedFiles: return QStringLiteral("Record Save");
    case CaptionWindow::Schedule: return QStringLiteral("Shedule Setting");
    case CaptionWindow::Task: return QStringLiteral("Task Setting");
    case CaptionWindow::Calendar: return QStringLiteral("Calendar");
    case CaptionWindow::DataRecord: return QStringLiteral("Record Date");
    case CaptionWindow::EventRecord: return QStringLiteral("Record Event");
    case CaptionWindow::Help: return QStringLiteral("UPS Monitor Help");
    // Tables of no window.
    case CaptionWindow::TrayTip:
    // TrayTip, WebPage and Reasons caption no window, so they have no title.
    case CaptionWindow::WebPage:
    case CaptionWindow::Reasons: return {};
    }
    // As in CaptionTable, only a value outside the enumerators gets here.
    return {};
}

// A linear search for the first row whose name equals `control` exactly, case included (mnuconfig
// matches only that spelling). For example (General, "TestJoin", true) gives "，" and (General,
// "TestJoin", false) gives ", ".
QString CaptionFor(CaptionWindow w, const QString& control, bool chinese)
{
    // The comparison against QLatin1String relies on the control names being ASCII.
    for (const CaptionRow& r : CaptionTable(w))
        if (control == QLatin1String(r.control))
            return QString::fromUtf8(chinese ? r.chinese : r.english);
    // An unknown name gives an empty string, the same as a row whose text is empty.
    return {};
}

// Panel, Confirm and About are captioned in both languages; the windows below only in Chinese.
Captions SetPanelCaptions() { return bilingual(CaptionWindow::Panel); }
Captions SetConfirmCaptions() { return bilingual(CaptionWindow::Confirm); }
Captions SetAboutCaptions() { return bilingual(CaptionWindow::About); }
// From here on, an English setting returns an empty list.
Captions SetGeneralCaptions() { return chineseOnly(CaptionWindow::General); }
Captions SetShutParaCaptions() { return chineseOnly(CaptionWindow::ShutPara); }
Captions SetShutSeqCaptions() { return chineseOnly(CaptionWindow::ShutSeq); }
Captions SetBroadcastCaptions() { return chineseOnly(CaptionWindow::Broadcast); }
Captions SetClosedFilesCaptions() { return chineseOnly(CaptionWindow::ClosedFiles); }
Captions SetScheduleCaptions() { return chineseOnly(CaptionWindow::Schedule); }
Captions SetTaskCaptions() { return chineseOnly(CaptionWindow::Task); }
Captions SetCalendarCaptions() { return chineseOnly(CaptionWindow::Calendar); }
Captions SetDataRecordCaptions() { return chineseOnly(CaptionWindow::DataRecord); }
Captions SetEventRecordCaptions() { return chineseOnly(CaptionWindow::EventRecord); }
Captions SetHelpCaptions() { return chineseOnly(CaptionWindow::Help); }

// weekday runs 1 for Sunday to 7 for Saturday: 4 gives "Wednsday" in English and the Chinese name
// of Wednesday in Chinese.
QString DayName(int weekday)
{
    // Indexed by weekday - 1, so both arrays must keep Sunday first.
    static constexpr std::array<const char*, 7> kChinese{"星期日", "星期一", "星期二", "星期三",
                                                         "星期四", "星期五", "星期六"};
    // "Wednsday" is the spelling stored task rows and users already know.
    static constexpr std::array<const char*, 7> kEnglish{"Sunday",   "Monday", "Tuesday", "Wednsday",
                                                         "Thursday", "Friday", "Saturday"};
    // The language is read once, so the check and the array choice below agree.
    const bool c = isChinese();
    // Neither language gives an empty string, checked before the range, so an out-of-range day
    // also gives empty then.
    if (!c && !isEnglish())
        return {};
    // Outside 1..7 the text NULL is returned rather than an index past the arrays.
    if (weekday < 1 || weekday > 7)
        return QStringLiteral("NULL");
    // c picks the array and weekday - 1 the entry: 1 gives index 0, Sunday.
    return QString::fromUtf8((c ? kChinese : kEnglish)[weekday - 1]);
}

}  // namespace ups

namespace ups {

// Translates an English reason by finding the kReasons row whose English pattern matches it whole,
// then writing that row's Chinese with each %n filled from the text the pattern captured there.
// Trace: "shut.exe ended with code 3" matches HelperCode, %1 captures "3", which matches no row
// and stays "3", giving "shut.exe 结束，代码为 3".
QString ReasonText(const QString& reason, bool chinese)
{
    // Outside Chinese, or for an empty reason, the text is returned as it is; this also ends the
    // recursion on an empty slot.
    if (!chinese || reason.isEmpty())
        return reason;
    // Compiled once for all calls; it finds one-digit placeholders, %0 to %9.
    static const QRegularExpression place(QStringLiteral("%(\\d)"));
    // Rows are tried in table order and the first that matches wins, so a looser pattern placed
    // earlier would take reasons meant for a later row.
    for (const CaptionRow& r : kReasons) {
        // The pattern text is rebuilt for each row on each call.
        const QString english = QString::fromUtf8(r.english);
        // The pattern as an expression: its text literal, each %n any text.
        QString expr = QStringLiteral("^");
        // order[i] is the placeholder number of capture group i + 1: for NotAllowed it is {1, 2,
        // 3}.
        std::vector<int> order;
        // Where the literal text after the previous placeholder starts in the English pattern.
        qsizetype at = 0;
        // Each placeholder found splits the pattern into the literal before it and a capture for
        // it.
        for (const QRegularExpressionMatch& m : place.globalMatch(english)) {
            // The literal part is escaped so that dots and brackets, as in "shut.exe" or "(%2)",
            // match only themselves. Each (.*) is greedy: where the text between two slots occurs
            // more than once in the reason, the earlier slot takes up to its last occurrence.
            expr += QRegularExpression::escape(english.mid(at, m.capturedStart() - at)) + QStringLiteral("(.*)");
            // Records which %n this capture group fills, since the Chinese text may use the
            // placeholders in another order.
            order.push_back(m.captured(1).toInt());
            at = m.capturedEnd();
        }
        // Anchored at both ends, so the reason must match the whole pattern: HelperCode becomes
        // ^shut\.exe ended with code (.*)$, and a longer reason that only starts that way does not
        // match.
        expr += QRegularExpression::escape(english.mid(at)) + QLatin1Char('$');
        // DotMatchesEverythingOption lets a slot take text with line breaks in it, such as a
        // server's multi-line answer.
        const QRegularExpressionMatch found =
            QRegularExpression(expr, QRegularExpression::DotMatchesEverythingOption).match(reason);
        // No match: the next row is tried.
        if (!found.hasMatch())
            continue;
        // The Chinese pattern is walked the same way, copying its literal text and replacing each
        // %n.
        const QString chineseText = QString::fromUtf8(r.chinese);
        // The Chinese sentence as it is assembled, piece by piece.
        QString out;
        at = 0;
        // Placeholders are replaced in the order they appear in the Chinese text, whatever their
        // numbers.
        for (const QRegularExpressionMatch& m : place.globalMatch(chineseText)) {
            out += chineseText.mid(at, m.capturedStart() - at);
            // Finds which capture group holds this %n; a placeholder the English pattern lacks has
            // no group, and then nothing is written in its place.
            const auto slot = std::find(order.begin(), order.end(), m.captured(1).toInt());
            // The captured text is translated again, so a reason nested in a slot becomes Chinese
            // too; text that matches no row comes back unchanged.
            if (slot != order.end())
                out += ReasonText(found.captured(static_cast<int>(slot - order.begin()) + 1), chinese);
            // Moves past the placeholder so the next literal part starts after it.
            at = m.capturedEnd();
        }
        // Adds the literal text after the last placeholder, or the whole text of a row with no
        // placeholders, such as NotReachable.
        return out + chineseText.mid(at);
    }
    // No row matched: the system's or the server's own words stay, untranslated.
    return reason;
}

}  // namespace ups
