shared float4x4 g_mViewInv;
shared float4 g_vLight;
shared float4 g_vLightColor;
shared float4x4 g_mWorldViewProjection;
shared float4x4 g_mViewProjection;
shared float4x4 g_mWorldView;
shared float4 g_vAmbient;
shared float4 g_vCameraPos;
float shadow;
struct VsOut { float4 pos : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };
VsOut Vs(float4 pos : POSITION, float3 normal : NORMAL, float4 colour : COLOR0, float2 uv : TEXCOORD0)
{
    VsOut o;
    o.pos = mul(pos, g_mWorldViewProjection);
    float lit = saturate(dot(normal, -g_vLight.xyz));
    o.colour = float4(colour.rgb * saturate(g_vAmbient.rgb + g_vLightColor.rgb * lit), colour.a);
    o.uv = uv;
    return o;
}
float4 Ps(float4 colour : COLOR0) : COLOR { return colour; }
technique Main { pass P0 { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Ps(); } }
