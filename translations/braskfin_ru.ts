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
</TS>
