<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>QObject</name>
    <message>
        <source>Loading file...(%1/%2)</source>
        <translation>Loading file...(%1/%2)</translation>
    </message>
</context>
<context>
    <name>atelier::KorvaniAtelier</name>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
</context>
</TS>
