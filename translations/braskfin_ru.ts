<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en_US">
<context>
    <name>AppLocalizations</name>
    <message>
        <source>Today</source>
        <translation>Сегодня</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Вчера</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Feed</source>
        <translation>Лента</translation>
    </message>
    <message>
        <source>Plans</source>
        <translation>Планы</translation>
    </message>
    <message>
        <source>Add expense</source>
        <translation>Новая трата</translation>
    </message>
    <message>
        <source>Note (optional)</source>
        <translation>Комментарий (необязательно)</translation>
    </message>
    <message>
        <source>Spending goal</source>
        <translation>Цель траты</translation>
    </message>
    <message>
        <source>Weekly</source>
        <translation>Каждую неделю</translation>
    </message>
    <message>
        <source>Monthly</source>
        <translation>Каждый месяц</translation>
    </message>
    <message>
        <source>Yearly</source>
        <translation>Раз в год</translation>
    </message>
    <message>
        <source>Recurring payments</source>
        <translation>Регулярные платежи</translation>
    </message>
    <message>
        <source>Loan, rent, subscription — recorded automatically</source>
        <translation>Кредит, аренда, подписка — запишется автоматически</translation>
    </message>
    <message>
        <source>Must do</source>
        <translation>Обязательно</translation>
    </message>
    <message>
        <source>Should do</source>
        <translation>Желательно</translation>
    </message>
    <message>
        <source>Nice to have</source>
        <translation>Если получится</translation>
    </message>
    <message>
        <source>No expenses this month yet.</source>
        <translation>В этом месяце трат пока нет.</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Итого</translation>
    </message>
    <message>
        <source>Update available</source>
        <translation>Доступно обновление</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Обновить</translation>
    </message>
</context>
<context>
    <name>braskfin::SyncController</name>
    <message>
        <source>Not synced yet</source>
        <translation>Ещё не синхронизировано</translation>
    </message>
    <message>
        <source>Syncing…</source>
        <translation>Синхронизация…</translation>
    </message>
    <message>
        <source>Synced</source>
        <translation>Синхронизировано</translation>
    </message>
    <message>
        <source>Sync error</source>
        <translation>Ошибка синхронизации</translation>
    </message>
    <message>
        <source>Offline — sign in to sync</source>
        <translation>Офлайн — войдите, чтобы синхронизировать</translation>
    </message>
</context>
<context>
    <name>braskfin::UpdateService</name>
    <message>
        <source>The feed is not an RSS feed.</source>
        <translation>Лента обновлений не в формате RSS.</translation>
    </message>
    <message>
        <source>The update address is not secure: %1</source>
        <translation>Адрес обновления небезопасен: %1</translation>
    </message>
    <message>
        <source>The update server answered with HTTP %1</source>
        <translation>Сервер обновлений ответил кодом HTTP %1</translation>
    </message>
    <message>
        <source>The update feed is too large.</source>
        <translation>Лента обновлений слишком велика.</translation>
    </message>
    <message>
        <source>The update feed could not be read: %1</source>
        <translation>Не удалось прочитать ленту обновлений: %1</translation>
    </message>
    <message>
        <source>The download was cancelled.</source>
        <translation>Загрузка отменена.</translation>
    </message>
    <message>
        <source>The update is not signed, so it was not downloaded.</source>
        <translation>Обновление не подписано, поэтому оно не загружено.</translation>
    </message>
    <message>
        <source>The update&apos;s signature is malformed, so it was not downloaded.</source>
        <translation>Подпись обновления повреждена, поэтому оно не загружено.</translation>
    </message>
    <message>
        <source>Could not save the download in %1.</source>
        <translation>Не удалось сохранить загрузку в %1.</translation>
    </message>
    <message>
        <source>Could not save the download in %1: %2</source>
        <translation>Не удалось сохранить загрузку в %1: %2</translation>
    </message>
    <message>
        <source>Could not save the download: %1</source>
        <translation>Не удалось сохранить загрузку: %1</translation>
    </message>
    <message>
        <source>The downloaded file has the wrong size, so it was deleted.</source>
        <translation>Размер загруженного файла неверен, поэтому он удалён.</translation>
    </message>
    <message>
        <source>Could not check the download: %1</source>
        <translation>Не удалось проверить загрузку: %1</translation>
    </message>
    <message>
        <source>The downloaded file&apos;s signature does not match, so it was deleted.</source>
        <translation>Подпись загруженного файла не совпадает, поэтому он удалён.</translation>
    </message>
</context>
<context>
    <name>braskfin::UpdateDialog</name>
    <message>
        <source>Software update</source>
        <translation>Обновление программы</translation>
    </message>
    <message>
        <source>Release notes</source>
        <translation>Что нового</translation>
    </message>
    <message>
        <source>Download progress</source>
        <translation>Ход загрузки</translation>
    </message>
    <message>
        <source>Show in folder</source>
        <translation>Показать в папке</translation>
    </message>
    <message>
        <source>Checking for updates…</source>
        <translation>Проверка обновлений…</translation>
    </message>
    <message>
        <source>Version %1 is available. You have version %2.</source>
        <translation>Доступна версия %1. У вас установлена версия %2.</translation>
    </message>
    <message>
        <source>Downloading version %1…</source>
        <translation>Загрузка версии %1…</translation>
    </message>
    <message>
        <source>Update downloaded</source>
        <translation>Обновление загружено</translation>
    </message>
    <message>
        <source>Saved as %1. Nothing has been installed: open the file from its folder when you are ready.</source>
        <translation>Сохранено как %1. Ничего не установлено: откройте файл из его папки, когда будете готовы.</translation>
    </message>
    <message>
        <source>You&apos;re on the latest version</source>
        <translation>Установлена последняя версия</translation>
    </message>
    <message>
        <source>Version %1 is the newest available.</source>
        <translation>Версия %1 — самая новая из доступных.</translation>
    </message>
    <message>
        <source>Could not check for updates</source>
        <translation>Не удалось проверить обновления</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>Не удалось загрузить обновление</translation>
    </message>
    <message>
        <source>Try again</source>
        <translation>Повторить</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Скачать</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Позже</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 из %2</translation>
    </message>
</context>
<context>
    <name>braskfin::StoreError</name>
    <message>
        <source>The file is not a Braskell Finance database.</source>
        <translation>Этот файл не является базой данных Braskell Finance.</translation>
    </message>
    <message>
        <source>The file is damaged.</source>
        <translation>Файл повреждён.</translation>
    </message>
    <message>
        <source>The file was saved by a newer version of Braskell Finance.</source>
        <translation>Файл сохранён более новой версией Braskell Finance.</translation>
    </message>
    <message>
        <source>The file could not be opened: %1</source>
        <translation>Не удалось открыть файл: %1</translation>
    </message>
    <message>
        <source>Braskell Finance cannot use its data file %1</source>
        <translation>Braskell Finance не может использовать свой файл данных %1</translation>
    </message>
    <message>
        <source>The file has been left as it was. The application will now quit.</source>
        <translation>Файл оставлен без изменений. Приложение будет закрыто.</translation>
    </message>
</context>
<context>
    <name>DatePicker</name>
    <message>
        <source>Select date</source>
        <translation>Выберите дату</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
</context>
<context>
    <name>braskfin::MonthCalendar</name>
    <message>
        <source>Calendar</source>
        <translation>Календарь</translation>
    </message>
    <message>
        <source>Previous month</source>
        <translation>Предыдущий месяц</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>Следующий месяц</translation>
    </message>
</context>
<context>
    <name>braskfin::AppShell</name>
    <message>
        <source>Calendar</source>
        <translation>Календарь</translation>
    </message>
    <message>
        <source>Stats</source>
        <translation>Статистика</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Назад</translation>
    </message>
</context>
<context>
    <name>braskfin::LoginScreen</name>
    <message>
        <source>Sign in</source>
        <translation>Вход</translation>
    </message>
    <message>
        <source>Sign in by email — your notes sync across your devices in real time. You can also keep using the app offline.</source>
        <translation>Войдите по email — заметки будут синхронизироваться между устройствами в реальном времени. Можно и продолжить пользоваться офлайн.</translation>
    </message>
    <message>
        <source>Continue without signing in</source>
        <translation>Продолжить без входа</translation>
    </message>
    <message>
        <source>Sign in</source>
        <comment>screen title</comment>
        <translation>Вход</translation>
    </message>
    <message>
        <source>Sign in</source>
        <comment>button</comment>
        <translation>Войти</translation>
    </message>
    <message>
        <source>Get code</source>
        <translation>Получить код</translation>
    </message>
    <message>
        <source>We sent a 6-digit code to </source>
        <translation>Код из 6 цифр отправлен на </translation>
    </message>
    <message>
        <source>Code from email</source>
        <translation>Код из письма</translation>
    </message>
    <message>
        <source>Use a different email</source>
        <translation>Другой email</translation>
    </message>
    <message>
        <source>Send code again</source>
        <translation>Отправить код снова</translation>
    </message>
</context>
<context>
    <name>braskfin::ExpenseTile</name>
    <message>
        <source>recurring</source>
        <translation>повтор</translation>
    </message>
    <message>
        <source>Swipe left or press Delete to delete</source>
        <translation>Смахните влево или нажмите Delete, чтобы удалить</translation>
    </message>
</context>
<context>
    <name>braskfin::HomeScreen</name>
    <message>
        <source>Previous month</source>
        <translation>Предыдущий месяц</translation>
    </message>
    <message>
        <source>Next month</source>
        <translation>Следующий месяц</translation>
    </message>
    <message>
        <source>Spent in </source>
        <translation>Потрачено за </translation>
    </message>
    <message>
        <source>Monthly limit — set in Settings</source>
        <translation>Лимит месяца — задаётся в настройках</translation>
    </message>
    <message>
        <source>%1 over budget</source>
        <translation>перерасход %1</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>осталось %1</translation>
    </message>
    <message>
        <source>%1/day</source>
        <translation>%1/день</translation>
    </message>
    <message>
        <source>Scheduled expenses, payments and plans of this month</source>
        <translation>Будущие траты, платежи и планы месяца</translation>
    </message>
    <message>
        <source>Upcoming</source>
        <translation>Предстоит</translation>
    </message>
    <message>
        <source>Nothing scheduled this month</source>
        <translation>В этом месяце ничего не запланировано</translation>
    </message>
    <message>
        <source>Wishlist without a date</source>
        <translation>Виш-лист без даты</translation>
    </message>
    <message>
        <source>Expense</source>
        <translation>Трата</translation>
    </message>
    <message>
        <source>No notes yet</source>
        <translation>Пока пусто</translation>
    </message>
    <message>
        <source>Tap + and write down your first expense — it takes 5 seconds.</source>
        <translation>Нажмите + и запишите первую трату — это займёт 5 секунд.</translation>
    </message>
</context>
<context>
    <name>braskfin::QuickAddSheet</name>
    <message>
        <source>Once</source>
        <translation>Разово</translation>
    </message>
    <message>
        <source>Amount</source>
        <translation>Сумма</translation>
    </message>
    <message>
        <source>Currency</source>
        <translation>Валюта</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Make it a recurring payment</source>
        <translation>Сделать регулярным платежом</translation>
    </message>
    <message>
        <source>When the rule ends, e.g. the loan&apos;s final payment</source>
        <translation>Когда правило закончится, например последний платёж кредита</translation>
    </message>
    <message>
        <source>Recorded automatically on its day. Editing the rule never changes payments already recorded.</source>
        <translation>Записывается автоматически в свой день. Уже записанные платежи при изменении правила не изменятся.</translation>
    </message>
    <message>
        <source>Suggestions</source>
        <translation>Подсказки</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>Теги</translation>
    </message>
    <message>
        <source>Recurring payment</source>
        <translation>Регулярный платёж</translation>
    </message>
    <message>
        <source>Edit expense</source>
        <translation>Изменить трату</translation>
    </message>
    <message>
        <source>New payment</source>
        <translation>Новый платёж</translation>
    </message>
    <message>
        <source>First payment</source>
        <translation>Первый платёж</translation>
    </message>
    <message>
        <source>Last payment</source>
        <translation>Последний платёж</translation>
    </message>
    <message>
        <source>Remove the last payment</source>
        <translation>Убрать последний платёж</translation>
    </message>
</context>
</TS>
